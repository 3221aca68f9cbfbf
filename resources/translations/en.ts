<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
    <context>
        <name>AppCommands</name>
        <message>
            <source>控制程序正在执行其他命令,请稍后再试</source>
            <translation>The control program is busy with another command; try again later</translation>
        </message>
        <message>
            <source>停止未在%1秒内结束</source>
            <translation>the stop did not end within %1 s</translation>
        </message>
        <message>
            <source>应用%1重启失败: 停止未成功</source>
            <translation>Restart of application %1 failed: the stop did not succeed</translation>
        </message>
        <message>
            <source>应用%1重启失败: %2</source>
            <translation>Restart of application %1 failed: %2</translation>
        </message>
    </context>
    <context>
        <name>AppMngForm</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>节点应用</source>
            <translation>Node application</translation>
        </message>
        <message>
            <source>状态</source>
            <translation>State</translation>
        </message>
        <message>
            <source>主/备</source>
            <translation>Master/standby</translation>
        </message>
        <message>
            <source>重启</source>
            <translation>Restart</translation>
        </message>
        <message>
            <source>已停止</source>
            <translation>Stopped</translation>
        </message>
        <message>
            <source>运行中</source>
            <translation>Running</translation>
        </message>
        <message>
            <source>未知</source>
            <translation>Unknown</translation>
        </message>
        <message>
            <source>主</source>
            <translation>Master</translation>
        </message>
        <message>
            <source>备</source>
            <translation>Standby</translation>
        </message>
        <message>
            <source>异常</source>
            <translation>Abnormal</translation>
        </message>
        <message>
            <source>验证</source>
            <translation>Verify</translation>
        </message>
        <message>
            <source>权限验证</source>
            <translation>Permission verification</translation>
        </message>
        <message>
            <source>刷新</source>
            <translation>Refresh</translation>
        </message>
        <message>
            <source>启动</source>
            <translation>Start</translation>
        </message>
        <message>
            <source>停止</source>
            <translation>Stop</translation>
        </message>
        <message>
            <source>升主</source>
            <translation>Promote to master</translation>
        </message>
        <message>
            <source>降备</source>
            <translation>Demote to standby</translation>
        </message>
    </context>
    <context>
        <name>CLoginDlg</name>
        <message>
            <source>确定</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>取消</source>
            <translation>Cancel</translation>
        </message>
        <message>
            <source>请输入用户名和密码</source>
            <translation>Please enter user name and password</translation>
        </message>
        <message>
            <source>该用户没有此操作权限</source>
            <translation>This user does not have permission for this operation</translation>
        </message>
        <message>
            <source>用户名或密码错误</source>
            <translation>Wrong user name or password</translation>
        </message>
        <message>
            <source>用户信息不可用,请联系管理员</source>
            <translation>User information is unavailable, please contact the administrator</translation>
        </message>
    </context>
    <context>
        <name>ControlRun</name>
        <message>
            <source>控制程序node_conductor无法启动</source>
            <translation>the control program node_conductor cannot be started</translation>
        </message>
        <message>
            <source>控制程序node_conductor异常终止</source>
            <translation>the control program node_conductor was terminated abnormally</translation>
        </message>
        <message>
            <source>控制程序node_conductor异常结束,退出码%1</source>
            <translation>the control program node_conductor ended abnormally with exit code %1</translation>
        </message>
    </context>
    <context>
        <name>LoginDlg</name>
        <message>
            <source>权限验证</source>
            <translation>Permission verification</translation>
        </message>
        <message>
            <source>用户名:</source>
            <translation>User name:</translation>
        </message>
        <message>
            <source>密码:</source>
            <translation>Password:</translation>
        </message>
    </context>
    <context>
        <name>MainWindow</name>
        <message>
            <source>应用管理</source>
            <translation>Applications</translation>
        </message>
        <message>
            <source>进程管理</source>
            <translation>Processes</translation>
        </message>
        <message>
            <source>工具箱</source>
            <translation>Toolbox</translation>
        </message>
        <message>
            <source>版本</source>
            <translation>Version</translation>
        </message>
        <message>
            <source>显示</source>
            <translation>Show</translation>
        </message>
        <message>
            <source>退出</source>
            <translation>Quit</translation>
        </message>
        <message>
            <source>提示</source>
            <translation>Notice</translation>
        </message>
    </context>
    <context>
        <name>QObject</name>
        <message>
            <source>警告</source>
            <translation>Warning</translation>
        </message>
        <message>
            <source>正在运行</source>
            <translation>Already running</translation>
        </message>
    </context>
    <context>
        <name>StartUpForm</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>系统启动</source>
            <translation>System start</translation>
        </message>
        <message>
            <source>系统停止</source>
            <translation>System stop</translation>
        </message>
        <message>
            <source>退出系统前,请将所有配置工具和人机界面退出!</source>
            <translation>Close all configuration tools and operator interfaces before stopping the system!</translation>
        </message>
        <message>
            <source>验证</source>
            <translation>Verify</translation>
        </message>
        <message>
            <source>权限验证</source>
            <translation>Permission verification</translation>
        </message>
    </context>
    <context>
        <name>StatusForm</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>本地网络状态:</source>
            <translation>Local network:</translation>
        </message>
        <message>
            <source>正常</source>
            <translation>Normal</translation>
        </message>
        <message>
            <source>异常</source>
            <translation>Abnormal</translation>
        </message>
    </context>
    <context>
        <name>SystemSequence</name>
        <message>
            <source>系统启动失败,请检查所有配置工具和人机界面是否已经全部退出!</source>
            <translation>The system start failed. Check that all configuration tools and operator interfaces have been closed!</translation>
        </message>
        <message>
            <source>控制程序正在执行其他命令,请稍后再试</source>
            <translation>The control program is busy with another command; try again later</translation>
        </message>
        <message>
            <source>系统启动失败: %1</source>
            <translation>System start failed: %1</translation>
        </message>
        <message>
            <source>错误</source>
            <translation>Error</translation>
        </message>
        <message>
            <source>系统模型配置信息异常,是否打开系统建模工具检查配置并导出?</source>
            <translation>The system model configuration is abnormal. Open the system modelling tool to check the configuration and export it?</translation>
        </message>
        <message>
            <source>开始停止系统</source>
            <translation>Stopping the system</translation>
        </message>
        <message>
            <source>系统停止失败: %1</source>
            <translation>System stop failed: %1</translation>
        </message>
    </context>
    <context>
        <name>AutoStart</name>
        <message>
            <source>Dialog</source>
            <translation>Dialog</translation>
        </message>
        <message>
            <source>开机自启动</source>
            <translation>Start at boot</translation>
        </message>
        <message>
            <source>系统开机自启动</source>
            <translation>Start the system at boot</translation>
        </message>
        <message>
            <source>HMI 开机自启动</source>
            <translation>Start the HMI at boot</translation>
        </message>
        <message>
            <source>自启动设置</source>
            <translation>Auto-start settings</translation>
        </message>
        <message>
            <source>打开服务管理器失败，请确认是否具有权限！</source>
            <translation>Opening the service manager failed; please make sure that you have the rights!</translation>
        </message>
        <message>
            <source>已设置服务自启动，若需重新设置，请先取消！</source>
            <translation>The service auto-start is already set; to set it again, cancel it first!</translation>
        </message>
        <message>
            <source>文件不存在！</source>
            <translation>File does not exist!</translation>
        </message>
        <message>
            <source>注册服务失败，请确认是否具有权限！</source>
            <translation>Registering the service failed; please make sure that you have the rights!</translation>
        </message>
        <message>
            <source>未设置服务自启动，无需取消！</source>
            <translation>The service auto-start is not set; nothing to cancel!</translation>
        </message>
        <message>
            <source>获取服务状态失败！</source>
            <translation>Getting the service status failed!</translation>
        </message>
        <message>
            <source>停止服务超时！</source>
            <translation>Stopping the service timed out!</translation>
        </message>
        <message>
            <source>注销服务失败！</source>
            <translation>Unregistering the service failed!</translation>
        </message>
        <message>
            <source>启动文件无法写入</source>
            <translation>The start-up file cannot be written</translation>
        </message>
    </context>
    <context>
        <name>AutoStartFlow</name>
        <message>
            <source>设置系统开机自启动成功...</source>
            <translation>System auto-start set...</translation>
        </message>
        <message>
            <source>设置系统开机自启动失败...错误:%1</source>
            <translation>Setting system auto-start failed... error: %1</translation>
        </message>
        <message>
            <source>注销系统开机自启动成功...</source>
            <translation>System auto-start removed...</translation>
        </message>
        <message>
            <source>注销系统开机自启动失败......错误:%1</source>
            <translation>Removing system auto-start failed...... error: %1</translation>
        </message>
        <message>
            <source>设置HMI开机自启动成功...</source>
            <translation>HMI auto-start set...</translation>
        </message>
        <message>
            <source>设置HMI开机自启动失败...错误:%1</source>
            <translation>Setting HMI auto-start failed... error: %1</translation>
        </message>
        <message>
            <source>注销HMI开机自启动成功...</source>
            <translation>HMI auto-start removed...</translation>
        </message>
        <message>
            <source>注销HMI开机自启动失败...错误:%1</source>
            <translation>Removing HMI auto-start failed... error: %1</translation>
        </message>
    </context>
    <context>
        <name>ButtonForm</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>验证</source>
            <translation>Verify</translation>
        </message>
        <message>
            <source>权限验证</source>
            <translation>Permission verification</translation>
        </message>
        <message>
            <source>%1 仍在运行，未再次启动</source>
            <translation>%1 is still running; not started again</translation>
        </message>
    </context>
    <context>
        <name>VersionForm</name>
        <message>
            <source>Form</source>
            <translation>Form</translation>
        </message>
        <message>
            <source>版本信息</source>
            <translation>Version</translation>
        </message>
        <message>
            <source>主程序</source>
            <translation>Main program</translation>
        </message>
        <message>
            <source>数据库</source>
            <translation>Database</translation>
        </message>
        <message>
            <source>Web</source>
            <translation>Web</translation>
        </message>
        <message>
            <source>主程序路径</source>
            <translation>Main program path</translation>
        </message>
        <message>
            <source>数据库路径</source>
            <translation>Database path</translation>
        </message>
        <message>
            <source>已安装</source>
            <translation>Installed</translation>
        </message>
        <message>
            <source>未安装</source>
            <translation>Not installed</translation>
        </message>
        <message>
            <source>无版本信息</source>
            <translation>No version information</translation>
        </message>
        <message>
            <source>无主程序路径</source>
            <translation>No main program path</translation>
        </message>
        <message>
            <source>无数据库路径</source>
            <translation>No database path</translation>
        </message>
    </context>
</TS>

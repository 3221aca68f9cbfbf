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
    <message>
        <source>其他命令正在执行(%1),请稍后再试</source>
        <translation>Another command is in progress (%1), please try again later</translation>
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
    <name>DbCheck</name>
    <message>
        <source>数据库检测</source>
        <translation>Database check</translation>
    </message>
    <message>
        <source>连接状态</source>
        <translation>Connection state</translation>
    </message>
    <message>
        <source>节点名/IP</source>
        <translation>Node name/IP</translation>
    </message>
    <message>
        <source>读写状态</source>
        <translation>Read/write state</translation>
    </message>
    <message>
        <source>模型(读):</source>
        <translation>Model (read):</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>模型(写):</source>
        <translation>Model (write):</translation>
    </message>
    <message>
        <source>历史(读):</source>
        <translation>History (read):</translation>
    </message>
    <message>
        <source>时序库状态</source>
        <translation>Time-series store</translation>
    </message>
    <message>
        <source>同步状态</source>
        <translation>Synchronisation state</translation>
    </message>
    <message>
        <source>同步状态：</source>
        <translation>Synchronisation: </translation>
    </message>
    <message>
        <source>最大ID主机：</source>
        <translation>Host with the largest ID: </translation>
    </message>
    <message>
        <source>服务状态：</source>
        <translation>Service state: </translation>
    </message>
    <message>
        <source>IP漂移主机：</source>
        <translation>Floating-address host: </translation>
    </message>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>正在刷新，无需再次提交刷新!</source>
        <translation>Refreshing; no need to refresh again!</translation>
    </message>
    <message>
        <source>正在刷新，请稍后!</source>
        <translation>Refreshing, please wait!</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>正在查询，是否终止查询？</source>
        <translation>A check is running. Abort it?</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>查询成功!</source>
        <translation>Check completed!</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Abnormal</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>(首链接)</source>
        <translation>(first link)</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>服务未开启：%1</source>
        <translation>Service not running: %1</translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>Not enabled</translation>
    </message>
</context>
<context>
    <name>DbCheckSync</name>
    <message>
        <source>未知</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>同步ID相差：%1</source>
        <translation>Sync IDs differ by %1</translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>Not enabled</translation>
    </message>
</context>
<context>
    <name>DbCheckThread</name>
    <message>
        <source>UDP绑定失败，端口号【%1】</source>
        <translation>UDP bind failed, port [%1]</translation>
    </message>
    <message>
        <source>查询终止</source>
        <translation>Check aborted</translation>
    </message>
    <message>
        <source>创建系统信息访问库失败</source>
        <translation>Creating the system information access failed</translation>
    </message>
    <message>
        <source>获取域信息失败</source>
        <translation>Reading the domain information failed</translation>
    </message>
    <message>
        <source>获取数据库信息失败</source>
        <translation>Reading the database information failed</translation>
    </message>
    <message>
        <source>获取节点信息失败</source>
        <translation>Reading the node information failed</translation>
    </message>
    <message>
        <source>[%1]数据库类型错误!参数错误，直接默认为数据库状态不正常</source>
        <translation>[%1] wrong database type! Bad parameters; the database is taken as abnormal</translation>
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
    <name>ProcCommands</name>
    <message>
        <source>开始启动进程:%1</source>
        <translation>Starting process: %1</translation>
    </message>
    <message>
        <source>启动进程:%1失败</source>
        <translation>Starting process %1 failed</translation>
    </message>
    <message>
        <source>启动进程:%1成功</source>
        <translation>Process %1 started</translation>
    </message>
    <message>
        <source>开始停止进程:%1</source>
        <translation>Stopping process: %1</translation>
    </message>
    <message>
        <source>停止进程:%1失败</source>
        <translation>Stopping process %1 failed</translation>
    </message>
    <message>
        <source>停止进程:%1成功</source>
        <translation>Process %1 stopped</translation>
    </message>
    <message>
        <source>强制停止进程:%1</source>
        <translation>Force-stopping process: %1</translation>
    </message>
    <message>
        <source>其他命令正在执行(%1),请稍后再试</source>
        <translation>Another command is in progress (%1), please try again later</translation>
    </message>
</context>
<context>
    <name>ProcMngForm</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>节点应用进程</source>
        <translation>Node application process</translation>
    </message>
    <message>
        <source>进程名</source>
        <translation>Process name</translation>
    </message>
    <message>
        <source>所属应用</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>内存(MB)</source>
        <translation>Memory (MB)</translation>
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
        <source>运行中</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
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
    <message>
        <source>强制停止</source>
        <translation>Force stop</translation>
    </message>
    <message>
        <source>验证</source>
        <translation>Verify</translation>
    </message>
    <message>
        <source>权限验证</source>
        <translation>Permission check</translation>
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
    <message>
        <source>可运行 nodedeck-check 列出配置中的问题。</source>
        <translation>Run nodedeck-check to list the problems in the configuration.</translation>
    </message>
    <message>
        <source>其他命令正在执行(%1),请稍后再试</source>
        <translation>Another command is in progress (%1), please try again later</translation>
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

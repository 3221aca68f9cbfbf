<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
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

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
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
</TS>

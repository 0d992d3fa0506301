<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CSondrixDlg</name>
    <message>
        <source>#%1-设备已经连接</source>
        <translation>#%1-Tester connected</translation>
    </message>
    <message>
        <source>#%1-设备已经断开</source>
        <translation>#%1-Tester disconnected</translation>
    </message>
</context>
</TS>

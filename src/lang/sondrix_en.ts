<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>BaselineRules</name>
    <message>
        <source>坐标值下限 %1 大于坐标值上限 %2，柱状图无法按此范围显示；仍按此保存并写入测试仪。</source>
        <translation>Axis min %1 is above axis max %2, so the bars cannot be drawn on this range; it is saved and written to the tester all the same.</translation>
    </message>
</context>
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
<context>
    <name>ConfigFile</name>
    <message>
        <source>配置文件“%1”未载入：%2</source>
        <translation>Configuration file “%1” not loaded: %2</translation>
    </message>
    <message>
        <source>配置文件未载入：%1。</source>
        <translation>Configuration file not loaded: %1.</translation>
    </message>
    <message>
        <source>文件要求 %1 列、%2 行，列数和行数不能为负。</source>
        <translation>the file asks for %1 columns and %2 rows; columns and rows cannot be negative.</translation>
    </message>
    <message>
        <source>文件要求 %1 列、%2 行，表格最多 %3 列、%4 行。</source>
        <translation>the file asks for %1 columns and %2 rows; the grid has at most %3 columns and %4 rows.</translation>
    </message>
    <message>
        <source>文件要求 %1 列、%2 行，共 %3 页，最多只能容纳 %4 页。</source>
        <translation>the file asks for %1 columns and %2 rows, %3 pages; there is room for at most %4 pages.</translation>
    </message>
</context>
<context>
    <name>ParamFile</name>
    <message>
        <source>配置参数已保存: %1</source>
        <translation>Parameters saved: %1</translation>
    </message>
    <message>
        <source>配置参数保存失败: %1</source>
        <translation>Parameters not saved: %1</translation>
    </message>
    <message>
        <source>配置参数载入失败: %1</source>
        <translation>Parameters not loaded: %1</translation>
    </message>
    <message>
        <source>配置参数载入失败: %1 中没有 [PARAMETER]，各项未改动</source>
        <translation>Parameters not loaded: %1 has no [PARAMETER] section; nothing was changed</translation>
    </message>
    <message>
        <source>配置参数已载入: %1；缺少 %2，这些项已清空</source>
        <translation>Parameters loaded: %1; %2 missing, those fields were cleared</translation>
    </message>
    <message>
        <source>配置参数已载入: %1</source>
        <translation>Parameters loaded: %1</translation>
    </message>
</context>
<context>
    <name>ParamRules</name>
    <message>
        <source>已写入 %1（%2 超出 0..%3）</source>
        <translation>%1 written (%2 is outside 0..%3)</translation>
    </message>
</context>
</TS>

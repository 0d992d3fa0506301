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
    <name>CAboutDlg</name>
    <message>
        <source>Sondrix 1.0 版</source>
        <translation>Sondrix version 1.0</translation>
    </message>
    <message>
        <source>32 通道传感器测试仪配置与测试</source>
        <translation>32-channel sensor tester tool</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>V1.0.0.3/2012.05.08/修改部分参数错误</source>
        <translation>V1.0.0.3/2012.05.08/Fixed some parameter errors</translation>
    </message>
    <message>
        <source>V1.0.0.2/2012.05.05/修改更新数据问题，增加基准值设置，增加参数保存。自动递增；</source>
        <translation>V1.0.0.2/2012.05.05/Fixed the data update; added baseline settings and saving parameters. Auto increment;</translation>
    </message>
    <message>
        <source>V1.0.0.1/2012.05.03/增加部分命令</source>
        <translation>V1.0.0.1/2012.05.03/Added some commands</translation>
    </message>
    <message>
        <source>V1.0.0.0/2012.04.30/初始版本</source>
        <translation>V1.0.0.0/2012.04.30/First version</translation>
    </message>
    <message>
        <source>关于 Sondrix</source>
        <translation>About Sondrix</translation>
    </message>
</context>
<context>
    <name>CBaseLineDlg</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>按照差异百分比设置上下限</source>
        <translation>Limits by difference in %</translation>
    </message>
    <message>
        <source>按照数值设置上下限</source>
        <translation>Limits by value</translation>
    </message>
    <message>
        <source>数值上限=中心值+</source>
        <translation>Upper = centre +</translation>
    </message>
    <message>
        <source>数值下限=中心值-</source>
        <translation>Lower = centre -</translation>
    </message>
    <message>
        <source>坐标值下限</source>
        <translation>Axis min</translation>
    </message>
    <message>
        <source>坐标值上限</source>
        <translation>Axis max</translation>
    </message>
    <message>
        <source>数值上限</source>
        <translation>Upper offset</translation>
    </message>
    <message>
        <source>数值下限</source>
        <translation>Lower offset</translation>
    </message>
    <message>
        <source>差异百分比</source>
        <translation>Difference %</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Enter a whole number.</translation>
    </message>
    <message>
        <source>请输入一个数字。</source>
        <translation>Enter a number.</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>CSondrixApp</name>
    <message>
        <source>无法使用模拟测试仪状态文件：%1</source>
        <translation>Cannot use the simulated tester&apos;s state file: %1</translation>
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
<context>
    <name>Prompts</name>
    <message>
        <source>配置文件(*.ini) (*.ini);;所有文件 (*)</source>
        <translation>Configuration files (*.ini) (*.ini);;All files (*)</translation>
    </message>
</context>
</TS>

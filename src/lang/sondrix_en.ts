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
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>脱机每条通道显示</source>
        <translation>Offline: every channel</translation>
    </message>
    <message>
        <source>几号机</source>
        <translation>Machine</translation>
    </message>
    <message>
        <source>载入配置文件（当前格式：GLOBAL 段与多页）</source>
        <translation>Load configuration file (current format: GLOBAL section and pages)</translation>
    </message>
    <message>
        <source>载入老版本配置文件（单页）</source>
        <translation>Load old configuration file (one page)</translation>
    </message>
    <message>
        <source>配置参数保存（PARAMETER 段）</source>
        <translation>Save parameters (PARAMETER section)</translation>
    </message>
    <message>
        <source>配置参数载入（PARAMETER 段）</source>
        <translation>Load parameters (PARAMETER section)</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>载入(&amp;L)</source>
        <translation>&amp;Load</translation>
    </message>
    <message>
        <source>老版本配置载入</source>
        <translation>Load old configuration</translation>
    </message>
    <message>
        <source>配置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>配置参数保存</source>
        <translation>Save parameters</translation>
    </message>
    <message>
        <source>配置参数载入</source>
        <translation>Load parameters</translation>
    </message>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>记录(&amp;R)</source>
        <translation>&amp;Records</translation>
    </message>
    <message>
        <source>生产记录…</source>
        <translation>Production record…</translation>
    </message>
    <message>
        <source>模拟器</source>
        <translation>Simulator</translation>
    </message>
    <message>
        <source>测试仪已插入</source>
        <translation>tester plugged in</translation>
    </message>
    <message>
        <source>测试仪无应答</source>
        <translation>tester mute</translation>
    </message>
    <message>
        <source>应答延时</source>
        <translation>answer delay</translation>
    </message>
    <message>
        <source>%1 进行中：%2（%3/%4）…</source>
        <translation>%1 in progress: %2 (%3/%4)…</translation>
    </message>
    <message>
        <source>%1 进行中：%2（%3）…</source>
        <translation>%1 in progress: %2 (%3)…</translation>
    </message>
    <message>
        <source>第 %1 页已写入测试仪</source>
        <translation>Page %1 written to the tester</translation>
    </message>
    <message>
        <source>第 %1 页已保存，但未能写入测试仪：%2</source>
        <translation>Page %1 saved, but not written to the tester: %2</translation>
    </message>
    <message>
        <source>第 %1 页写入</source>
        <translation>Page %1 write</translation>
    </message>
    <message>
        <source>%1 进行中…</source>
        <translation>%1 in progress…</translation>
    </message>
    <message>
        <source>配置已载入，第 %1 页已写入测试仪</source>
        <translation>Configuration loaded, page %1 written to the tester</translation>
    </message>
    <message>
        <source>配置已载入，但第 %1 页未能写入测试仪：%2</source>
        <translation>Configuration loaded, but page %1 not written to the tester: %2</translation>
    </message>
    <message>
        <source>%1&#x3000;|&#x3000;%2</source>
        <translation>%1  |  %2</translation>
    </message>
</context>
<context>
    <name>Capability</name>
    <message>
        <source>%1；%2</source>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>仅上限，单侧指数</source>
        <translation>upper limit only, one-sided index</translation>
    </message>
    <message>
        <source>仅下限，单侧指数</source>
        <translation>lower limit only, one-sided index</translation>
    </message>
    <message>
        <source>上下限相等，无指数</source>
        <translation>limits equal, no index</translation>
    </message>
    <message>
        <source>下限高于上限，无指数</source>
        <translation>lower limit above upper, no index</translation>
    </message>
    <message>
        <source>无有效限值，无指数</source>
        <translation>no valid limits, no index</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no readings</translation>
    </message>
    <message>
        <source>读数不足 2 个，无标准差</source>
        <translation>fewer than 2 readings, no standard deviation</translation>
    </message>
    <message>
        <source>标准差为 0，无指数</source>
        <translation>standard deviation 0, no index</translation>
    </message>
    <message>
        <source>组内标准差为 0，无 Cp/Cpk</source>
        <translation>within-group standard deviation 0, no Cp/Cpk</translation>
    </message>
</context>
<context>
    <name>CmdStats</name>
    <message>
        <source>自 %1，工位 %2</source>
        <translation>since %1, station %2</translation>
    </message>
    <message>
        <source>自 %1</source>
        <translation>since %1</translation>
    </message>
    <message>
        <source>工位 %1</source>
        <translation>station %1</translation>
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
    <name>LineOutbox</name>
    <message>
        <source>%1 条记录待上传</source>
                <translation>records waiting for upload: %1</translation>
    </message>
</context>
<context>
    <name>LinkLineSerials</name>
    <message>
        <source>线服务器地址无效，序列号2不在本机计数：%1</source>
        <translation>The line server&apos;s URL is not valid, and serial number 2 is not counted on this station: %1</translation>
    </message>
    <message>
        <source>序列号 %1 已由工位 %2 于 %3 发出（有意重写同一台时用 --allow-reissue）</source>
        <translation>Serial number %1 was already issued by station %2 at %3 (--allow-reissue writes it again on purpose)</translation>
    </message>
    <message>
        <source>线服务器未能发号，Auto Increase 不在本机计数：%1</source>
        <translation>The line server issued no number, and Auto Increase does not count on this station: %1</translation>
    </message>
    <message>
        <source>线服务器未能核对序列号2：%1</source>
        <translation>The line server could not check serial number 2: %1</translation>
    </message>
    <message>
        <source>线服务器发出的序列号 %1 有 %2 字节，超过测试仪的 16 字节，请缩短前缀</source>
        <translation>Serial number %1 from the line server has %2 bytes, more than the tester&apos;s 16; shorten the prefix</translation>
    </message>
    <message>
        <source>序列号2未发出：%1</source>
        <translation>Serial number 2 not sent: %1</translation>
    </message>
</context>
<context>
    <name>LiveSession</name>
    <message>
        <source>正在查找 #%1 号测试仪…</source>
        <translation>Looking for tester #%1…</translation>
    </message>
    <message>
        <source>测试仪 %1 无应答</source>
        <translation>Tester %1 does not answer</translation>
    </message>
    <message>
        <source>已连接测试仪：%1</source>
        <translation>Tester connected: %1</translation>
    </message>
    <message>
        <source>无法使用测试仪：%1</source>
        <translation>Cannot use the tester: %1</translation>
    </message>
    <message>
        <source>机号 %1 不在 0..9 之内，不搜索测试仪</source>
        <translation>Machine number %1 is not within 0..9; no tester is searched for</translation>
    </message>
    <message>
        <source>未找到 #%1 号测试仪</source>
        <translation>Tester #%1 not found</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1/%2 完成；%3 无应答</source>
        <translation>%1/%2 done; no answer to %3</translation>
    </message>
    <message>
        <source>%1&#x3000;|&#x3000;%2</source>
        <translation>%1  |  %2</translation>
    </message>
</context>
<context>
    <name>LotReport</name>
    <message>
        <source>Sondrix 批次报告   生成于 %1 UTC</source>
        <translation>Sondrix lot report   generated %1 UTC</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Ch</translation>
    </message>
    <message>
        <source>均值</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>σ总体</source>
        <translation>σ total</translation>
    </message>
    <message>
        <source>σ组内</source>
        <translation>σ within</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High</translation>
    </message>
    <message>
        <source>屏蔽</source>
        <translation>masked</translation>
    </message>
    <message>
        <source>Sondrix 批次报告</source>
        <translation>Sondrix lot report</translation>
    </message>
    <message>
        <source>范围: 全部记录</source>
        <translation>Scope: all records</translation>
    </message>
    <message>
        <source>范围: %1</source>
        <translation>Scope: %1</translation>
    </message>
    <message>
        <source>限值组 %1/%2   %3   %4 – %5 UTC   (当前限值)</source>
        <translation>Limit set %1/%2   %3   %4 – %5 UTC   (current limits)</translation>
    </message>
    <message>
        <source>限值组 %1/%2   %3   %4 – %5 UTC</source>
        <translation>Limit set %1/%2   %3   %4 – %5 UTC</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>单元 (不同序列号 2)</source>
        <translation>Units (distinct serial 2)</translation>
    </message>
    <message>
        <source>复测</source>
        <translation>Retests</translation>
    </message>
    <message>
        <source>一次通过率</source>
        <translation>First-pass yield</translation>
    </message>
    <message>
        <source>最终良率</source>
        <translation>Final yield</translation>
    </message>
    <message>
        <source>过程能力 (Cpk: &lt;1.00 红, &lt;1.33 黄, 其余绿)</source>
        <translation>Process capability (Cpk: &lt;1.00 red, &lt;1.33 yellow, otherwise green)</translation>
    </message>
    <message>
        <source>说明  %1</source>
        <translation>Notes  %1</translation>
    </message>
    <message>
        <source>；  </source>
        <translation>;  </translation>
    </message>
    <message>
        <source>范围: 全部记录
没有记录的运行</source>
        <translation>Scope: all records
No recorded runs</translation>
    </message>
    <message>
        <source>范围: %1
没有记录的运行</source>
        <translation>Scope: %1
No recorded runs</translation>
    </message>
    <message>
        <source>Cpk 最低的通道   限值组 %1/%2 %3</source>
        <translation>Channels with the lowest Cpk   limit set %1/%2 %3</translation>
    </message>
    <message>
        <source>失效 Pareto   限值组 %1/%2 %3</source>
        <translation>Failure Pareto   limit set %1/%2 %3</translation>
    </message>
    <message>
        <source>%1. 通道 %2 %3   %4 次   累计 %5</source>
        <translation>%1. channel %2 %3   count %4   cumulative %5</translation>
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
    <name>ParamPanel</name>
    <message>
        <source>%1，%2</source>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>%1，序列号2未能核实</source>
        <translation>%1; serial number 2 not verified</translation>
    </message>
    <message>
        <source>线服务器未能记下序列号2的写入结果：%1</source>
        <translation>the line server did not take down how serial number 2 was written: %1</translation>
    </message>
    <message>
        <source>%1: 未发送: %2</source>
        <translation>%1: not sent: %2</translation>
    </message>
    <message>
        <source>%1: 完成</source>
        <translation>%1: done</translation>
    </message>
    <message>
        <source>%1: 测试仪无应答</source>
        <translation>%1: no answer from the tester</translation>
    </message>
    <message>
        <source>%1: %2 测试仪无应答</source>
        <translation>%1: no answer from the tester to %2</translation>
    </message>
    <message>
        <source>%1: %2/%3 完成；%4 无应答</source>
        <translation>%1: %2/%3 done; no answer to %4</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>新的序列号2有 %1 字节，超过测试仪的 %2 字节，请缩短前缀</source>
        <translation>The new serial number 2 has %1 bytes, more than the %2 bytes the tester keeps; shorten the prefix</translation>
    </message>
    <message>
        <source>全部读取</source>
        <translation>Read all</translation>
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
<context>
    <name>RecordsWindow</name>
    <message>
        <source>ch%1 读数 %2 %3 %4，%5 %6</source>
        <translation>ch%1 reading %2 %3 %4, %6 %5</translation>
    </message>
    <message>
        <source>超出上限</source>
        <translation>above the upper limit</translation>
    </message>
    <message>
        <source>低于下限</source>
        <translation>below the lower limit</translation>
    </message>
    <message>
        <source>高</source>
        <translation>too high</translation>
    </message>
    <message>
        <source>低</source>
        <translation>too low</translation>
    </message>
    <message>
        <source>ch%1  下限 %2  上限 %3  参考 %4</source>
        <translation>ch%1  low %2  high %3  ref %4</translation>
    </message>
    <message>
        <source>  已屏蔽</source>
        <translation>  masked</translation>
    </message>
    <message>
        <source>  读数 %1</source>
        <translation>  reading %1</translation>
    </message>
    <message>
        <source>生产记录</source>
        <translation>Production record</translation>
    </message>
    <message>
        <source>当前产品</source>
        <translation>Current unit</translation>
    </message>
    <message>
        <source>产品按序列号 2 计；合格/不合格按每件产品最后一次测试；一次合格率 = 第一次测试即合格的产品 / 产品数</source>
        <translation>Units are counted by serial number 2; pass and fail by each unit&apos;s last test; first-pass yield = units that passed their first test / units</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>序列号 2</source>
        <translation>Serial 2</translation>
    </message>
    <message>
        <source>判定</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>不合格通道</source>
        <translation>Failing channels</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>序列号 2：—&#x3000;（未连接测试仪）</source>
        <translation>Serial 2: —  (no tester connected)</translation>
    </message>
    <message>
        <source>判定中</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>无判定</source>
        <translation>No verdict</translation>
    </message>
    <message>
        <source>记录已关闭（--records none）</source>
        <translation>Recording is off (--records none)</translation>
    </message>
    <message>
        <source>记录文件无法打开</source>
        <translation>The record file cannot be opened</translation>
    </message>
    <message>
        <source>今日：测试 %1 次&#x3000;产品 %2 件&#x3000;合格 %3&#x3000;不合格 %4&#x3000;一次合格率 %5</source>
        <translation>Today: tests %1  units %2  passed %3  failed %4  first-pass yield %5</translation>
    </message>
    <message>
        <source>测试记录 %1</source>
        <translation>Test record %1</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>正在导出…</source>
        <translation>Exporting…</translation>
    </message>
    <message>
        <source>导出失败：记录文件无法打开</source>
        <translation>Export failed: the record file cannot be opened</translation>
    </message>
    <message>
        <source>已导出 %1 条记录到 %2</source>
        <translation>Records exported to %2: %1</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
    <message>
        <source>序列号 2：%1</source>
        <translation>Serial 2: %1</translation>
    </message>
    <message>
        <source>序列号 2：%1&#x3000;（已拔出）</source>
        <translation>Serial 2: %1  (unplugged)</translation>
    </message>
</context>
<context>
    <name>StationRecorder</name>
    <message>
        <source>%1 条记录未能存入 %2，已写入 %3</source>
        <translation>Records that could not be stored in %2: %1; they were written to %3</translation>
    </message>
    <message>
        <source>%1 条记录未能保存：%2</source>
        <translation>Records that could not be saved: %1 (%2)</translation>
    </message>
    <message>
        <source>记录未保存 (%1)</source>
        <translation>Records not saved (%1)</translation>
    </message>
    <message>
        <source>记录未保存 (%1)：%2</source>
        <translation>Records not saved (%1): %2</translation>
    </message>
    <message>
        <source>无法读出还有多少条记录待上传到线服务器：%1</source>
        <translation>Cannot tell how many records still wait for the line server: %1</translation>
    </message>
    <message>
        <source>%1 条记录尚未上传到线服务器 %2，留在 %3 中，下次启动时或由 sondrix-cli records sync 上传</source>
        <translation>%1 records are not on the line server %2 yet; they wait in %3 and are uploaded at the next start or by sondrix-cli records sync</translation>
    </message>
    <message>
        <source>未使用线服务器：%1</source>
        <translation>No line server in use: %1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>线服务器无法连接</source>
        <translation>line server unreachable</translation>
    </message>
    <message>
        <source>线服务器拒绝登录</source>
        <translation>line server refused the login</translation>
    </message>
    <message>
        <source>线服务器上没有该数据库</source>
        <translation>no such database on the line server</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
</context>
<context>
    <name>StatsFormat</name>
    <message>
        <source>没有记录的运行</source>
        <translation>No recorded runs</translation>
    </message>
    <message>
        <source>限值组 %1/%2  %3  %4 – %5 UTC  (当前限值)</source>
        <translation>Limit set %1/%2  %3  %4 – %5 UTC  (current limits)</translation>
    </message>
    <message>
        <source>限值组 %1/%2  %3  %4 – %5 UTC</source>
        <translation>Limit set %1/%2  %3  %4 – %5 UTC</translation>
    </message>
    <message>
        <source>运行 %1 (PASS %2, FAIL %3, NONE %4)  单元 %5  复测 %6  一次通过率 %7  最终良率 %8</source>
        <translation>Runs %1 (PASS %2, FAIL %3, NONE %4)  units %5  retests %6  first-pass yield %7  final yield %8</translation>
    </message>
    <message>
        <source>所有通道均已屏蔽</source>
        <translation>All channels are masked</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Ch</translation>
    </message>
    <message>
        <source>均值</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>总体σ</source>
        <translation>σ total</translation>
    </message>
    <message>
        <source>组内σ</source>
        <translation>σ within</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>失效 Pareto: 无</source>
        <translation>Failure Pareto: none</translation>
    </message>
    <message>
        <source>失效 Pareto:%1</source>
        <translation>Failure Pareto:%1</translation>
    </message>
    <message>
        <source>注意: %1 个运行不按时间顺序，组内σ可能不准</source>
        <translation>Note: runs out of time order: %1; σ within may be off</translation>
    </message>
</context>
<context>
    <name>StatsPlots</name>
    <message>
        <source>限值组 %1   下限 %2   上限 %3   参考 %4 (最新；组内参考有变化)</source>
        <translation>Limit set %1   low %2   high %3   ref %4 (latest; the reference changed within the set)</translation>
    </message>
    <message>
        <source>限值组 %1   下限 %2   上限 %3   参考 %4</source>
        <translation>Limit set %1   low %2   high %3   ref %4</translation>
    </message>
    <message>
        <source>通道 %1 直方图   n = %2   均值 = %3   Cpk = %4</source>
        <translation>Channel %1 histogram   n = %2   mean = %3   Cpk = %4</translation>
    </message>
    <message>
        <source>没有读数</source>
        <translation>No readings</translation>
    </message>
    <message>
        <source>下限 %1</source>
        <translation>Low %1</translation>
    </message>
    <message>
        <source>上限 %1</source>
        <translation>High %1</translation>
    </message>
    <message>
        <source>参考 %1</source>
        <translation>Ref %1</translation>
    </message>
    <message>
        <source>判定读数 (每格 %1)   Cp %2   Pp %3   Ppk %4   σ组内 %5   σ总体 %6</source>
        <translation>Verdict reading (bin width %1)   Cp %2   Pp %3   Ppk %4   σ within %5   σ total %6</translation>
    </message>
    <message>
        <source>通道 %1 I-MR 控制图   n = %2   均值 = %3   MR均值 = %4   超出控制限: I %5, MR %6</source>
        <translation>Channel %1 I-MR chart   n = %2   mean = %3   MR mean = %4   beyond control limits: I %5, MR %6</translation>
    </message>
    <message>
        <source>通道 %1 I-MR 控制图   n = %2</source>
        <translation>Channel %1 I-MR chart   n = %2</translation>
    </message>
    <message>
        <source>读数不足 2 个，无控制限</source>
        <translation>Fewer than 2 readings, no control limits</translation>
    </message>
    <message>
        <source>均值 %1</source>
        <translation>Mean %1</translation>
    </message>
    <message>
        <source>单值 I</source>
        <translation>Individuals I</translation>
    </message>
    <message>
        <source>MR均值 %1</source>
        <translation>MR mean %1</translation>
    </message>
    <message>
        <source>移动极差 MR</source>
        <translation>Moving range MR</translation>
    </message>
    <message>
        <source>每小时运行数   共 %1   PASS %2   FAIL %3   NONE %4</source>
        <translation>Runs per hour   total %1   PASS %2   FAIL %3   NONE %4</translation>
    </message>
    <message>
        <source>每 %1 小时运行数   共 %2   PASS %3   FAIL %4   NONE %5</source>
        <translation>Runs per %1 hours   total %2   PASS %3   FAIL %4   NONE %5</translation>
    </message>
    <message>
        <source>PASS 占 %1   时间 %2</source>
        <translation>PASS rate %1   times in %2</translation>
    </message>
    <message>
        <source>没有记录的运行</source>
        <translation>No recorded runs</translation>
    </message>
    <message>
        <source>开始时间 (%1)</source>
        <translation>Start time (%1)</translation>
    </message>
    <message>
        <source>失效 Pareto   HIGH/LOW 结果共 %1</source>
        <translation>Failure Pareto   HIGH/LOW results: %1</translation>
    </message>
    <message>
        <source>前 %1 项，共 %2 项</source>
        <translation>The first %1 of %2</translation>
    </message>
    <message>
        <source>没有失效</source>
        <translation>No failures</translation>
    </message>
</context>
<context>
    <name>StatsTab</name>
    <message>
        <source>刷新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>均值</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>σ总体</source>
        <translation>σ overall</translation>
    </message>
    <message>
        <source>σ组内</source>
        <translation>σ within</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>High</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>限值组</source>
        <translation>Limits</translation>
    </message>
    <message>
        <source>选择一个通道</source>
        <translation>Choose a channel</translation>
    </message>
    <message>
        <source>正在读取记录…</source>
        <translation>Reading the record…</translation>
    </message>
    <message>
        <source>没有记录</source>
        <translation>No record</translation>
    </message>
    <message>
        <source>记录无法读取: %1</source>
        <translation>The record cannot be read: %1</translation>
    </message>
    <message>
        <source>没有记录的运行</source>
        <translation>No recorded runs</translation>
    </message>
    <message>
        <source>没有读数</source>
        <translation>No readings</translation>
    </message>
    <message>
        <source>运行 %1 (PASS %2, FAIL %3, NONE %4)   单元 %5   复测 %6   一次通过率 %7   最终良率 %8</source>
        <translation>Runs %1 (PASS %2, FAIL %3, NONE %4)   units %5   retests %6   first-pass yield %7   final yield %8</translation>
    </message>
    <message>
        <source>所有通道均已屏蔽</source>
        <translation>All channels are masked</translation>
    </message>
    <message>
        <source>屏蔽</source>
        <translation>masked</translation>
    </message>
    <message>
        <source>通道 %1 已屏蔽</source>
        <translation>Channel %1 is masked</translation>
    </message>
    <message>
        <source>正在读取通道 %1 …</source>
        <translation>Reading channel %1 …</translation>
    </message>
    <message>
        <source>记录已关闭 (--records none)</source>
        <translation>Recording is off (--records none)</translation>
    </message>
    <message>
        <source>%1/%2  %3  %4 – %5  %6 次运行  (当前限值)</source>
        <translation>%1/%2  %3  %4 – %5  n=%6  (current)</translation>
    </message>
    <message>
        <source>%1/%2  %3  %4 – %5  %6 次运行</source>
        <translation>%1/%2  %3  %4 – %5  n=%6</translation>
    </message>
</context>
</TS>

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
        <source>无法把报文记录写入 %1</source>
        <translation>cannot write the trace to %1</translation>
    </message>
    <message>
        <source>测试仪在退出时没有结束它的操作；已放弃等待</source>
        <translation>the tester did not finish its operation at exit; stopped waiting for it</translation>
    </message>
    <message>
        <source>32 通道 USB HID 传感器测试仪的配置与测试工具</source>
        <translation>Configuration and test tool for the 32-channel USB HID sensor tester</translation>
    </message>
    <message>
        <source>使用这些机号的模拟测试仪（默认 0），而不是 USB。</source>
        <translation>Use simulated testers of these machine numbers (default 0) instead of USB.</translation>
    </message>
    <message>
        <source>从 FILE 载入模拟测试仪的状态，退出时保存回去。</source>
        <translation>Load the simulated testers&apos; state from FILE and save it at exit.</translation>
    </message>
    <message>
        <source>把每个报文写入 FILE（- 表示标准错误）。</source>
        <translation>Write every report to FILE (- for standard error).</translation>
    </message>
    <message>
        <source>每个测试仪应答最多等待 MS 毫秒（50..10000）；未给出时为 1000。</source>
        <translation>Wait at most MS milliseconds (50..10000) for each answer of the tester; 1000 unless given.</translation>
    </message>
    <message>
        <source>把每件产品记录到 FILE（默认 $XDG_DATA_HOME/sondrix/records.sqlite）；none：不记录。</source>
        <translation>Record every unit into FILE (default $XDG_DATA_HOME/sondrix/records.sqlite); none: no record.</translation>
    </message>
    <message>
        <source>记录中的工位名称（默认主机名）。</source>
        <translation>The station&apos;s name in the record (default the host name).</translation>
    </message>
    <message>
        <source>记录中的操作员名称（默认登录名）。</source>
        <translation>The operator&apos;s name in the record (default the login name).</translation>
    </message>
    <message>
        <source>把每条记录上传到线服务器 URL，并从它取序列号2（postgresql://USER@HOST:PORT/DB，也可用 SONDRIX_LINE）；none：不用线服务器。</source>
        <translation>Upload every recorded run to the line server URL and take serial number 2 from it (postgresql://USER@HOST:PORT/DB, also SONDRIX_LINE); none: no line server.</translation>
    </message>
    <message>
        <source>写入线服务器或记录文件以前发放过的序列号2（有意重新烧写同一件产品）。</source>
        <translation>Write a serial number 2 that the line or the record file issued before (the same unit reprogrammed on purpose).</translation>
    </message>
    <message>
        <source>--simulate 需要 0..9 的机号，以逗号分隔</source>
        <translation>--simulate takes machine numbers 0..9, separated by commas</translation>
    </message>
    <message>
        <source>--timeout 需要 50..10000 的毫秒数</source>
        <translation>--timeout takes milliseconds 50..10000</translation>
    </message>
    <message>
        <source>--sim-state 需要与 --simulate 同用</source>
        <translation>--sim-state needs --simulate</translation>
    </message>
    <message>
        <source>无法使用模拟测试仪状态文件：%1</source>
        <translation>Cannot use the simulated tester&apos;s state file: %1</translation>
    </message>
    <message>
        <source>%1%2；记录只保存在本机</source>
        <translation>%1%2; recording stays local</translation>
    </message>
    <message>
        <source>线服务器的每条语句最多等待的秒数（默认 5，也可用 SONDRIX_LINE_TIMEOUT）。</source>
        <translation>How long each statement on the line server may take, in seconds (default 5; also SONDRIX_LINE_TIMEOUT).</translation>
    </message>
</context>
<context>
    <name>CSondrixDlg</name>
    <message>
        <source>%1；参数文件未能更新：%2</source>
        <translation>%1; the parameter file could not be updated: %2</translation>
    </message>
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
        <source>随机 0–%1 ms</source>
        <translation>random 0–%1 ms</translation>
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
    <message>
        <source>过程不稳定，Cp/Cpk 不可用，看 Pp/Ppk</source>
        <translation>process not in control: Cp/Cpk not usable, read Pp/Ppk</translation>
    </message>
</context>
<context>
    <name>CmdWhatIf</name>
    <message>
        <source>records rejudge 需要 --config FILE.ini</source>
        <translation>records rejudge needs --config FILE.ini</translation>
    </message>
    <message>
        <source>旧格式只有第 0 页</source>
        <translation>the old format has page 0 only</translation>
    </message>
    <message>
        <source>%1 没有第 %2 页 (它有 %3 页)</source>
        <translation>%1 has no page %2 (it has %3 pages)</translation>
    </message>
    <message>
        <source>以 %1 第 %2 页的限值 (限值组 %3) 重新判定记录的读数</source>
        <translation>Recorded readings judged again against the limits of %1 page %2 (limit set %3)</translation>
    </message>
    <message>
        <source>建议限值: 均值 ± %1 × 总体σ，取自限值组 %2 (当前限值)</source>
        <translation>Suggested limits: mean ± %1 × σ total, from limit set %2 (current limits)</translation>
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
        <source>原下限</source>
        <translation>Old low</translation>
    </message>
    <message>
        <source>原上限</source>
        <translation>Old high</translation>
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
        <source>不稳定</source>
        <translation>unstable</translation>
    </message>
    <message>
        <source>读数不足 2 个</source>
        <translation>fewer than 2 readings</translation>
    </message>
    <message>
        <source>标准差为 0</source>
        <translation>standard deviation 0</translation>
    </message>
    <message>
        <source>保持原限值的通道: %1</source>
        <translation>Channels keeping their limits: %1</translation>
    </message>
    <message>
        <source>限值组 %1 的运行在这些限值下的一次通过率 %2，记录中为 %3</source>
        <translation>First-pass yield of limit set %1's runs under these limits %2, as recorded %3</translation>
    </message>
    <message>
        <source>配置已写入 %1 (1 页，参考值为均值)</source>
        <translation>Configuration written to %1 (1 page, the means as references)</translation>
    </message>
    <message>
        <source>--k 需要 0 以上、100 以下的数</source>
        <translation>--k needs a number above 0 and at most 100</translation>
    </message>
    <message>
        <source>--coverage 需要 50 以上、99.9999 以下的百分数</source>
        <translation>--coverage needs a percentage above 50 and at most 99.9999</translation>
    </message>
    <message>
        <source>--confidence 需要 50 以上、99.99 以下的百分数</source>
        <translation>--confidence needs a percentage above 50 and at most 99.99</translation>
    </message>
    <message>
        <source>--min-n 需要 2 以上的整数</source>
        <translation>--min-n needs a whole number of 2 or more</translation>
    </message>
    <message>
        <source>建议限值: 正态容差区间，以 %2% 的置信度覆盖至少 %1% 的过程，取自限值组 %3 (当前限值)</source>
        <translation>Suggested limits: normal tolerance intervals covering at least %1% of the process with %2% confidence, from limit group %3 (the limits in use)</translation>
    </message>
    <message>
        <source>预期ppm</source>
        <translation>exp. ppm</translation>
    </message>
    <message>
        <source>记录ppm</source>
        <translation>rec. ppm</translation>
    </message>
    <message>
        <source>只有 %1 个读数，少于 %2 个</source>
        <translation>only %1 readings, fewer than %2</translation>
    </message>
    <message>
        <source>无有效限值</source>
        <translation>no limit in effect</translation>
    </message>
    <message>
        <source>上下限相等</source>
        <translation>low and high limit equal</translation>
    </message>
    <message>
        <source>下限高于上限</source>
        <translation>low limit above high limit</translation>
    </message>
    <message>
        <source>通道 %1 的%2由 %3 放宽为 %4</source>
        <translation>channel %1: %2 widened from %3 to %4</translation>
    </message>
    <message>
        <source>通道 %1 的%2本应由 %3 放宽为 %4，已保持原值 (放宽需 --allow-wider)</source>
        <translation>channel %1: %2 would widen from %3 to %4 and is kept (widening needs --allow-wider)</translation>
    </message>
</context>
<context>
    <name>Stability</name>
    <message>
        <source>超出 3σ 控制限</source>
        <translation>beyond the 3σ control limits</translation>
    </message>
    <message>
        <source>连续 9 点在中心线同侧</source>
        <translation>9 in a row on one side of the centre line</translation>
    </message>
    <message>
        <source>连续 6 点上升或下降</source>
        <translation>6 in a row rising or falling</translation>
    </message>
    <message>
        <source>3 点中 2 点超出 2σ</source>
        <translation>2 of 3 beyond 2σ</translation>
    </message>
    <message>
        <source>移动极差超出控制限</source>
        <translation>moving range beyond its limit</translation>
    </message>
    <message>
        <source>5 点中 4 点超出 1σ</source>
        <translation>4 of 5 beyond 1σ</translation>
    </message>
    <message>
        <source>连续 8 点在 1σ 以外</source>
        <translation>8 in a row beyond 1σ</translation>
    </message>
    <message>
        <source>连续 14 点上下交替</source>
        <translation>14 in a row alternating</translation>
    </message>
    <message>
        <source>连续 15 点在 1σ 以内</source>
        <translation>15 in a row within 1σ</translation>
    </message>
    <message>
        <source>离群点</source>
        <translation>outlier</translation>
    </message>
    <message>
        <source>均值偏移</source>
        <translation>shift of the mean</translation>
    </message>
    <message>
        <source>漂移趋势</source>
        <translation>drift</translation>
    </message>
    <message>
        <source>读数不足 2 个</source>
        <translation>fewer than 2 readings</translation>
    </message>
    <message>
        <source>读数少于 %1 个，不判稳定性</source>
        <translation>fewer than %1 readings: stability not judged</translation>
    </message>
    <message>
        <source>读数恒定，通道卡滞</source>
        <translation>every reading the same: channel stuck</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>WhatIf</name>
    <message>
        <source>记录</source>
        <translation>recorded</translation>
    </message>
    <message>
        <source>重新判定</source>
        <translation>rejudged</translation>
    </message>
    <message>
        <source>运行</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>单元</source>
        <translation>Units</translation>
    </message>
    <message>
        <source>一次通过率</source>
        <translation>First-pass yield</translation>
    </message>
    <message>
        <source>通道 %1 失效 (HIGH/LOW)</source>
        <translation>Ch %1 failures (HIGH/LOW)</translation>
    </message>
    <message>
        <source>没有通道失效</source>
        <translation>No channel failures</translation>
    </message>
    <message>
        <source>%1 个运行没有记录判定读数，重新判定为 NONE</source>
        <translation>%1 runs recorded no judged readings and are NONE when rejudged</translation>
    </message>
    <message>
        <source>没有单元的判定会改变</source>
        <translation>No unit's verdict would change</translation>
    </message>
    <message>
        <source>判定会改变的单元: %1 (前 %2 个，全部见 --json)</source>
        <translation>Units whose verdict would change: %1 (the first %2; all with --json)</translation>
    </message>
    <message>
        <source>判定会改变的单元: %1</source>
        <translation>Units whose verdict would change: %1</translation>
    </message>
    <message>
        <source>无序列号</source>
        <translation>no serial</translation>
    </message>
    <message>
        <source>通道%1</source>
        <translation>channels%1</translation>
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
    <message>
        <source>--by 需要 machine、station、shift、operator 或 day</source>
        <translation>--by needs machine, station, shift, operator or day</translation>
    </message>
    <message>
        <source>--machine 需要 0..9 之间的机号</source>
        <translation>--machine needs a machine number 0..9</translation>
    </message>
    <message>
        <source>--per 需要 hour 或 shift</source>
        <translation>--per needs hour or shift</translation>
    </message>
    <message>
        <source>机号 %1</source>
        <translation>machine %1</translation>
    </message>
    <message>
        <source>%1，机号 %2</source>
        <translation>%1, machine %2</translation>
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
    <name>RecordWriter</name>
    <message>
        <source>记录文件在退出时没有完成保存；已放弃等待</source>
        <translation>the record file did not finish a save at exit; stopped waiting for it</translation>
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
    <message>
        <source>程序正在结束，序列号2的写入结果未记录到线服务器 %1</source>
        <translation>The program is ending; the outcome of writing serial number 2 was not recorded on the line server %1</translation>
    </message>
    <message>
        <source>程序正在结束，未向线服务器 %1 取号；序列号2未发出</source>
        <translation>The program is ending; no number was taken from the line server %1, and serial number 2 was not issued</translation>
    </message>
    <message>
        <source>线服务器 %1 在 %2 秒内没有答复，序列号2的写入结果未记录</source>
        <translation>The line server %1 did not answer within %2 s; the outcome of writing serial number 2 was not recorded</translation>
    </message>
    <message>
        <source>线服务器 %1 在 %2 秒内没有答复，序列号2未发出</source>
        <translation>The line server %1 did not answer within %2 s; serial number 2 was not issued</translation>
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
        <source>%1/%2 完成</source>
        <translation>%1/%2 done</translation>
    </message>
    <message>
        <source>%1；%2 应答过慢</source>
        <translation>%1; %2 answered too late</translation>
    </message>
    <message>
        <source>测试仪应答过慢（%1 s，限时 %2 s）</source>
        <translation>The tester answers too slowly (%1 s, limit %2 s)</translation>
    </message>
    <message>
        <source>%1&#x3000;|&#x3000;%2</source>
        <translation>%1  |  %2</translation>
    </message>
    <message>
        <source>%1 未能确认：测试仪的应答晚于限时 %2 s，且该项无法读回核实</source>
        <translation>%1 unconfirmed: the tester answered after the %2 s time-out, and the item cannot be read back to check</translation>
    </message>
    <message>
        <source>测试仪应答不稳定，已重试 %1 次</source>
        <translation>The tester answers unreliably: %1 retries</translation>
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
        <source>失效 Pareto   限值组 %1/%2 %3</source>
        <translation>Failure Pareto   limit set %1/%2 %3</translation>
    </message>
    <message>
        <source>%1. 通道 %2 %3   %4 次   累计 %5</source>
        <translation>%1. channel %2 %3   count %4   cumulative %5</translation>
    </message>
    <message>
        <source>%1：无法开始写 PDF</source>
        <translation>%1: the PDF could not be started</translation>
    </message>
    <message>
        <source>%1：无法写完 PDF</source>
        <translation>%1: the PDF could not be finished</translation>
    </message>
    <message>
        <source>稳定性</source>
        <translation>Stability</translation>
    </message>
    <message>
        <source>过程能力 (Ppk、Cpk: &lt;1.00 红, &lt;1.33 黄, 其余绿；不稳定的通道 Cp/Cpk 灰色不可用；每个运行都失效的通道整行红色)</source>
        <translation>Process capability (Ppk, Cpk: &lt;1.00 red, &lt;1.33 yellow, otherwise green; Cp/Cpk of unstable channels grey, not usable; channels failing every run in red)</translation>
    </message>
    <message>
        <source>只有 %1 个运行，太少，无法判断，不画直方图 (至少 %2 个)</source>
        <translation>only %1 runs, too few to judge: no histograms (%2 at least)</translation>
    </message>
    <message>
        <source>%1 (每个运行都失效)</source>
        <translation>%1 (fails every run)</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>共 %1 个运行，%2 个限值组 (限值不同的运行分开统计)</source>
        <translation>%1 runs in %2 limit sets (runs under other limits are counted apart)</translation>
    </message>
    <message>
        <source>其余限值组见后面各页</source>
        <translation>The other limit sets follow on later pages</translation>
    </message>
    <message>
        <source>限值组 %1/%2 %3 (当前限值)   %4 – %5 UTC</source>
        <translation>Limit set %1/%2 %3 (current limits)   %4 – %5 UTC</translation>
    </message>
    <message>
        <source>限值组 %1/%2 %3   %4 – %5 UTC</source>
        <translation>Limit set %1/%2 %3   %4 – %5 UTC</translation>
    </message>
    <message>
        <source>一次通过率 %1</source>
        <translation>First-pass yield %1</translation>
    </message>
    <message>
        <source>%1/%2 个单元首次通过；最终良率 %3；%4 个运行 (FAIL %5)</source>
        <translation>%1/%2 units passed first time; final yield %3; %4 runs (FAIL %5)</translation>
    </message>
    <message>
        <source>最差的通道</source>
        <translation>Worst channels</translation>
    </message>
    <message>
        <source>只有 %1 个运行，太少，无法判断 (至少 %2 个)</source>
        <translation>only %1 runs, too few to judge (%2 at least)</translation>
    </message>
    <message>
        <source>不稳定的通道</source>
        <translation>Unstable channels</translation>
    </message>
    <message>
        <source>  (Cp/Cpk 不可用，看 Ppk)</source>
        <translation>  (Cp/Cpk not usable, read Ppk)</translation>
    </message>
    <message>
        <source>每个运行都失效</source>
        <translation>Failing every run</translation>
    </message>
    <message>
        <source>最差的通道 (先是每个运行都失效的，然后按 Ppk 由低到高)   限值组 %1/%2 %3</source>
        <translation>Worst channels (failing every run first, then by lowest Ppk)   limit set %1/%2 %3</translation>
    </message>
    <message>
        <source>各%1之间的均值差别 (显著且大于组内σ)</source>
        <translation>Differences in means between %1s (significant and larger than σ within)</translation>
    </message>
    <message>
        <source>没有</source>
        <translation>none</translation>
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
        <source>%1: %2/%3 完成</source>
        <translation>%1: %2/%3 done</translation>
    </message>
    <message>
        <source>%1；%2 应答过慢</source>
        <translation>%1; %2 answered too late</translation>
    </message>
    <message>
        <source>%1: 测试仪应答过慢</source>
        <translation>%1: the tester answered too late</translation>
    </message>
    <message>
        <source>%1: %2 测试仪应答过慢</source>
        <translation>%1: the tester answered %2 too late</translation>
    </message>
    <message>
        <source>%1: %2 测试仪无应答；%3 测试仪应答过慢</source>
        <translation>%1: no answer from the tester to %2; it answered %3 too late</translation>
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
    <message>
        <source>%1: 未能确认（测试仪应答过慢，且此项无法读回核实）</source>
        <translation>%1: unconfirmed (the tester answered too late, and this item cannot be read back to check)</translation>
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
    <name>ParamWork</name>
    <message>
        <source>下一个序列号 %1 有 %2 字节，超过测试仪的 %3 字节，请缩短前缀</source>
        <translation>the next serial number %1 has %2 bytes, more than the tester&apos;s %3; shorten the prefix</translation>
    </message>
    <message>
        <source>参数文件未能写入：%1</source>
        <translation>the parameter file could not be written: %1</translation>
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
    <name>RecordSerialIssuer</name>
    <message>
        <source>工位 %1 的产品（序列号1 %2，运行 %3）</source>
        <translation>the unit at station %1 (serial number 1 %2, run %3)</translation>
    </message>
    <message>
        <source>记录文件无法使用，序列号2未发出：%1</source>
        <translation>the record file cannot be used, so no serial number 2 was issued: %1</translation>
    </message>
    <message>
        <source>序列号2有 %1 字节，测试仪只保存 %2 字节</source>
        <translation>serial number 2 has %1 bytes; the tester keeps only %2</translation>
    </message>
    <message>
        <source>序列号 %1 已于 %2 发给%3（有意再次写入同一台时用 --allow-reissue）</source>
        <translation>serial number %1 was issued on %2 to %3 (use --allow-reissue to write it again on purpose)</translation>
    </message>
    <message>
        <source>下一个序列号 %1 有 %2 字节，超过测试仪的 %3 字节，请缩短前缀</source>
        <translation>the next serial number %1 has %2 bytes, more than the tester&apos;s %3; shorten the prefix</translation>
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
    <message>
        <source>无法检查记录的哈希链：%1</source>
        <translation>cannot check the record&apos;s hash chain: %1</translation>
    </message>
    <message>
        <source>记录被改动过：哈希链在运行 %1（%2）处不符：%3</source>
        <translation>the record was changed: the hash chain does not hold at run %1 (%2): %3</translation>
    </message>
    <message>
        <source>产品按单元码计（没有单元码时按序列号 2）；合格/不合格按每件产品最后一次测试；一次合格率 = 第一次测试即合格的产品 / 产品数</source>
        <translation>Units are counted by unit code (by serial number 2 when there is none); pass and fail by each unit&apos;s last test; first-pass yield = units that passed their first test / units</translation>
    </message>
    <message>
        <source>测试 %1 次&#x3000;产品 %2 件&#x3000;合格 %3&#x3000;不合格 %4&#x3000;未判定 %5&#x3000;一次合格率 %6</source>
        <translation>tests %1  units %2  passed %3  failed %4  not judged %5  first-pass yield %6</translation>
    </message>
    <message>
        <source>今日：%1</source>
        <translation>Today: %1</translation>
    </message>
    <message>
        <source>本班（%1 起）：%2</source>
        <translation>This shift (from %1): %2</translation>
    </message>
    <message>
        <source>序列号或单元码</source>
        <translation>Serial number or unit code</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>单元码</source>
        <translation>Unit code</translation>
    </message>
    <message>
        <source>上一页</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>第 %1 页</source>
        <translation>Page %1</translation>
    </message>
    <message>
        <source>运行编号</source>
        <translation>Run ID</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>机号</source>
        <translation>Machine</translation>
    </message>
    <message>
        <source>测试仪</source>
        <translation>Tester</translation>
    </message>
    <message>
        <source>序列号 1</source>
        <translation>Serial number 1</translation>
    </message>
    <message>
        <source>固件版本</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Started</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>Ended</translation>
    </message>
    <message>
        <source>通道  屏蔽  下限  上限  参考  读数  结果</source>
        <translation>ch  masked  low  high  ref  reading  result</translation>
    </message>
    <message>
        <source>是</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>no</translation>
    </message>
    <message>
        <source>事件</source>
        <translation>Events</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>FAILED</translation>
    </message>
</context>
<context>
    <name>SerialLedger</name>
    <message>
        <source>%1：序列号未能发放：%2</source>
        <translation>%1: no serial number could be issued: %2</translation>
    </message>
    <message>
        <source>记录文件未打开</source>
        <translation>the record file is not open</translation>
    </message>
    <message>
        <source>%1 之后连续 %2 个以上的号码都已发放</source>
        <translation>more than %2 numbers in a row after %1 were issued already</translation>
    </message>
    <message>
        <source>%1：序列号未能核对：%2</source>
        <translation>%1: the serial number could not be checked: %2</translation>
    </message>
</context>
<context>
    <name>StationRecorder</name>
    <message>
        <source>%1 行暂存记录未通过检查，未存入记录，已隔离在 %2</source>
        <translation>%1 kept lines failed the check and were not recorded: set aside in %2</translation>
    </message>
    <message>
        <source>%1 条记录未能存入 %2，已写入 %3</source>
        <translation>Records that could not be stored in %2: %1; they were written to %3</translation>
    </message>
    <message>
        <source>%1 条记录未能保存：%2</source>
        <translation>Records that could not be saved: %1 (%2)</translation>
    </message>
    <message>
        <source>%1 个序列号2的写入结果未能记录到线服务器 %2</source>
        <translation>Outcomes of serial number 2 writes not recorded on the line server %2: %1</translation>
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
    <message>
        <source>线服务器尚未初始化（line init）</source>
        <translation>line server not set up (line init)</translation>
    </message>
    <message>
        <source>工位已停止，不测下一个产品：%1 条记录无法保存，只在内存中：%2；暂存文件也无法写入：%3</source>
        <translation>station stopped, no next unit: %1 records cannot be saved and are only in memory: %2; no fallback file takes them either: %3</translation>
    </message>
    <message>
        <source>工位已停止，不测下一个产品：%1；%2 条记录暂存在 %3</source>
        <translation>station stopped, no next unit: %1; %2 records kept in %3</translation>
    </message>
    <message>
        <source>工位已停止，不测下一个产品：%1</source>
        <translation>station stopped, no next unit: %1</translation>
    </message>
    <message>
        <source>%1 条记录未存入记录文件，暂存在 %2：%3</source>
        <translation>%1 records not in the record file, kept in %2: %3</translation>
    </message>
    <message>
        <source>运行编号已被另一个工位占用</source>
        <translation>run id taken by another station</translation>
    </message>
    <message>
        <source>工位名称未绑定到此登录（line bind）</source>
        <translation>station name not bound to this login (line bind)</translation>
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
    <message>
        <source>仅上限</source>
        <translation>upper limit only</translation>
    </message>
    <message>
        <source>仅下限</source>
        <translation>lower limit only</translation>
    </message>
    <message>
        <source>无读数</source>
        <translation>no readings</translation>
    </message>
    <message>
        <source>读数不足 2 个</source>
        <translation>fewer than 2 readings</translation>
    </message>
    <message>
        <source>标准差为 0</source>
        <translation>standard deviation 0</translation>
    </message>
    <message>
        <source>组内标准差为 0</source>
        <translation>within standard deviation 0</translation>
    </message>
    <message>
        <source>无法计算</source>
        <translation>cannot be computed</translation>
    </message>
    <message>
        <source>稳定</source>
        <translation>stable</translation>
    </message>
    <message>
        <source>不稳定</source>
        <translation>unstable</translation>
    </message>
    <message>
        <source>稳定性</source>
        <translation>Stability</translation>
    </message>
    <message>
        <source>读数太少</source>
        <translation>too few</translation>
    </message>
    <message>
        <source>卡滞</source>
        <translation>stuck</translation>
    </message>
    <message>
        <source>读数少于 8 个</source>
        <translation>fewer than 8 readings</translation>
    </message>
    <message>
        <source>未拒绝正态</source>
        <translation>normality not rejected</translation>
    </message>
    <message>
        <source>正态 p</source>
        <translation>normal p</translation>
    </message>
    <message>
        <source>非正态：百分位 Pp %1，Ppk %2；实测 %3 ppm，正态预期 %4 ppm</source>
        <translation>not normal: percentile Pp %1, Ppk %2; %3 ppm observed, %4 ppm expected if normal</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>== %1 %2 ==</source>
        <translation>== %1 %2 ==</translation>
    </message>
    <message>
        <source>各%1均值与其余之差 (95% 区间)</source>
        <translation>Difference of each %1's mean from the rest (95% interval)</translation>
    </message>
    <message>
        <source>显著且大于组内σ</source>
        <translation>significant and larger than σ within</translation>
    </message>
    <message>
        <source>显著</source>
        <translation>significant</translation>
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
        <source>没有记录的运行</source>
        <translation>No recorded runs</translation>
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
    <message>
        <source>%1：无法编码图片</source>
        <translation>%1: the picture could not be encoded</translation>
    </message>
    <message>
        <source>通道 %1 直方图   n = %2   均值 = %3   σ总体 = %4   Ppk = %5</source>
        <translation>Channel %1 histogram   n = %2   mean = %3   σ total = %4   Ppk = %5</translation>
    </message>
    <message>
        <source>判定读数 (每格 %1)</source>
        <translation>Verdict reading (bin width %1)</translation>
    </message>
    <message>
        <source>运行数</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>过程不稳定: Cp %1  Cpk %2 不可用 (σ组内 %3)</source>
        <translation>Process not in control: Cp %1  Cpk %2 not usable (σ within %3)</translation>
    </message>
    <message>
        <source>Cp %1   Cpk %2   (σ组内 %3)</source>
        <translation>Cp %1   Cpk %2   (σ within %3)</translation>
    </message>
    <message>
        <source>Pp %1   曲线: 正态, σ总体</source>
        <translation>Pp %1   curve: normal, σ total</translation>
    </message>
    <message>
        <source>过程稳定</source>
        <translation>Process in control</translation>
    </message>
    <message>
        <source>过程不稳定: %1</source>
        <translation>Process not in control: %1</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>运行序号 (按时间)</source>
        <translation>Run number (in time order)</translation>
    </message>
    <message>
        <source>移动极差</source>
        <translation>Moving range</translation>
    </message>
    <message>
        <source>通道与方向</source>
        <translation>Channel and direction</translation>
    </message>
    <message>
        <source>HIGH/LOW 结果数</source>
        <translation>HIGH/LOW results</translation>
    </message>
    <message>
        <source>判异规则 %1</source>
        <translation>rules broken %1</translation>
    </message>
    <message>
        <source>每班次</source>
        <translation>per shift</translation>
    </message>
    <message>
        <source>每小时</source>
        <translation>per hour</translation>
    </message>
    <message>
        <source>每 %1 小时</source>
        <translation>per %1 hours</translation>
    </message>
    <message>
        <source>首次测试不合格率 p 图 (%1)   单元 %2   首次不合格 %3   一次通过率 %4</source>
        <translation>p chart of units failing their first test (%1)   units %2   failed first time %3   first-pass yield %4</translation>
    </message>
    <message>
        <source>中心线 p̄ = %1，限值 p̄ ± 3√(p̄(1−p̄)/n)，n 为该段的单元数   超出限值 %2 段   时间 %3</source>
        <translation>centre p̄ = %1, limits p̄ ± 3√(p̄(1−p̄)/n), n the bucket's units   %2 beyond the limits   time %3</translation>
    </message>
    <message>
        <source>首次不合格的单元比例</source>
        <translation>fraction of units failing first time</translation>
    </message>
    <message>
        <source>红点：超出控制限   虚线：控制限   开始时间 (%1)</source>
        <translation>red: beyond a control limit   dashed: control limits   start time (%1)</translation>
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
    <message>
        <source>稳定性</source>
        <translation>Stability</translation>
    </message>
    <message>
        <source>按配置文件重新判定…</source>
        <translation>Rejudge against a configuration…</translation>
    </message>
    <message>
        <source>选择一个配置文件，看记录的读数在它的限值下会得到什么</source>
        <translation>Choose a configuration file to see what the recorded readings give under its limits</translation>
    </message>
    <message>
        <source>按配置文件重新判定</source>
        <translation>Rejudge against a configuration</translation>
    </message>
    <message>
        <source>配置文件(*.ini)</source>
        <translation>Configuration files (*.ini)</translation>
    </message>
    <message>
        <source>不稳定：过程不受控，Cp/Cpk 不可用，看 Pp/Ppk</source>
        <translation>Unstable: the process is not in control, Cp/Cpk not usable, read Pp/Ppk</translation>
    </message>
    <message>
        <source>正在重新判定…</source>
        <translation>Rejudging…</translation>
    </message>
    <message>
        <source>以 %1 第 0 页的限值 (限值组 %2) 重新判定记录的读数</source>
        <translation>Recorded readings judged again against the limits of %1 page 0 (limit set %2)</translation>
    </message>
    <message>
        <source>无法重新判定: %1</source>
        <translation>Cannot rejudge: %1</translation>
    </message>
    <message>
        <source>不分开</source>
        <translation>no split</translation>
    </message>
    <message>
        <source>按%1</source>
        <translation>by %1</translation>
    </message>
    <message>
        <source>所有测试仪</source>
        <translation>all testers</translation>
    </message>
    <message>
        <source>机号 %1</source>
        <translation>machine %1</translation>
    </message>
    <message>
        <source>各%1之间没有显著且大于组内σ的均值差别</source>
        <translation>no difference in means between %1s is significant and larger than σ within</translation>
    </message>
    <message>
        <source>各%1之间的均值差别 (显著且大于组内σ):</source>
        <translation>differences in means between %1s (significant and larger than σ within):</translation>
    </message>
</context>
<context>
    <name>sondrix-cli</name>
    <message>
        <source>%1 需要一个链头（64 位十六进制）</source>
        <translation>%1 needs a chain head (64 hex digits)</translation>
    </message>
    <message>
        <source>记录文件未通过 SQLite 的 integrity_check：%1</source>
        <translation>the record file fails SQLite's integrity_check: %1</translation>
    </message>
    <message>
        <source>记录中有不属于任何运行的行（被插入或其运行被删除）：%1</source>
        <translation>the record holds rows that belong to no run (put in, or their run deleted): %1</translation>
    </message>
    <message>
        <source>序列号账本在第 %1 行（%2）处不符：%3；它之前的 %4 行完好</source>
        <translation>the serial ledger does not hold at row %1 (%2): %3; the %4 rows before it hold</translation>
    </message>
    <message>
        <source>运行链头：%1</source>
        <translation>head of the runs' chain: %1</translation>
    </message>
    <message>
        <source>序列号账本 %1 行的哈希链完好，链头：%2</source>
        <translation>the hash chain of the serial ledger's %1 rows holds, head: %2</translation>
    </message>
    <message>
        <source>运行的哈希链不再到达链头 %1：其后的运行被删除或改写过</source>
        <translation>the runs' hash chain no longer reaches head %1: runs after it were deleted or rewritten</translation>
    </message>
    <message>
        <source>序列号账本的哈希链不再到达链头 %1：其后的行被删除或改写过</source>
        <translation>the serial ledger's hash chain no longer reaches head %1: rows after it were deleted or rewritten</translation>
    </message>
    <message>
        <source>%1 行暂存记录未通过检查，未存入记录，已隔离在 %2</source>
        <translation>%1 kept lines failed the check and were not recorded: set aside in %2</translation>
    </message>
    <message>
        <source>命令：</source>
        <translation>commands:</translation>
    </message>
    <message>
        <source>--machine 需要 0..9 之间的机号</source>
        <translation>--machine needs a number 0..9</translation>
    </message>
    <message>
        <source>--simulate= 需要以逗号分隔的机号 0..9</source>
        <translation>--simulate= needs machine numbers 0..9, separated by commas</translation>
    </message>
    <message>
        <source>--sim-state 需要一个文件</source>
        <translation>--sim-state needs a file</translation>
    </message>
    <message>
        <source>--trace 需要一个文件或 -</source>
        <translation>--trace needs a file or -</translation>
    </message>
    <message>
        <source>--line 需要一个 URL（postgresql://USER@HOST:PORT/DB）或 none</source>
        <translation>--line needs a URL (postgresql://USER@HOST:PORT/DB) or none</translation>
    </message>
    <message>
        <source>--timeout 需要 50..10000 之间的毫秒数</source>
        <translation>--timeout needs milliseconds 50..10000</translation>
    </message>
    <message>
        <source>--records 需要一个文件或 none</source>
        <translation>--records needs a file or none</translation>
    </message>
    <message>
        <source>%1 需要一个名称</source>
        <translation>%1 needs a name</translation>
    </message>
    <message>
        <source>未知选项 %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>--sim-state 须与 --simulate 一起使用</source>
        <translation>--sim-state needs --simulate</translation>
    </message>
    <message>
        <source>没有给出命令</source>
        <translation>no command given</translation>
    </message>
    <message>
        <source>未知命令 %1</source>
        <translation>unknown command %1</translation>
    </message>
    <message>
        <source>无法写入跟踪文件 %1</source>
        <translation>cannot write the trace file %1</translation>
    </message>
    <message>
        <source>机号 %1 不在 0..9 之中</source>
        <translation>machine %1 is not one of 0..9</translation>
    </message>
    <message>
        <source>机号 %1 的测试仪已连接但无法使用：%2</source>
        <translation>tester of machine %1 present but not usable: %2</translation>
    </message>
    <message>
        <source>没有连接机号 %1（“%2”）的测试仪</source>
        <translation>no tester of machine %1 (&quot;%2&quot;) attached</translation>
    </message>
    <message>
        <source>机号 %1 的测试仪没有应答</source>
        <translation>no answer from the tester of machine %1</translation>
    </message>
    <message>
        <source>没有连接测试仪</source>
        <translation>no tester attached</translation>
    </message>
    <message>
        <source>get 需要一个 NAME：%1</source>
        <translation>get takes one NAME: %1</translation>
    </message>
    <message>
        <source>没有名为 %1 的值；可用的名称：%2</source>
        <translation>no such value %1; names: %2</translation>
    </message>
    <message>
        <source>set 需要一个 NAME：%1</source>
        <translation>set needs a NAME: %1</translation>
    </message>
    <message>
        <source>%1：“%2”不是十进制整数</source>
        <translation>%1: &quot;%2&quot; is not a whole decimal number</translation>
    </message>
    <message>
        <source>%1 需要 1 个数字</source>
        <translation>%1 takes 1 number</translation>
    </message>
    <message>
        <source>%1 需要 %2 个以逗号分隔的数字</source>
        <translation>%1 takes %2 comma-separated numbers</translation>
    </message>
    <message>
        <source>%1 需要 1 段文字</source>
        <translation>%1 takes 1 text</translation>
    </message>
    <message>
        <source>%1 需要 %2 段文字</source>
        <translation>%1 takes %2 texts</translation>
    </message>
    <message>
        <source>“%1”无法用代码页 936（GBK）写出</source>
        <translation>&quot;%1&quot; cannot be written in code page 936 (GBK)</translation>
    </message>
    <message>
        <source>%1：“%2”在代码页 936 中占 %3 字节；该字段只能容纳 %4 字节</source>
        <translation>%1: &quot;%2&quot; is %3 bytes in code page 936; the field holds %4</translation>
    </message>
    <message>
        <source>%1 需要一个不小于 0 的数字</source>
        <translation>%1 needs a number of 0 or more</translation>
    </message>
    <message>
        <source>--page 需要 0..%1 之间的页号</source>
        <translation>--page needs a page number 0..%1</translation>
    </message>
    <message>
        <source>多余的参数 %1</source>
        <translation>unexpected %1</translation>
    </message>
    <message>
        <source>没有给出 FILE</source>
        <translation>no FILE given</translation>
    </message>
    <message>
        <source>config 需要子命令 show</source>
        <translation>config needs the sub-command show</translation>
    </message>
    <message>
        <source>page 需要子命令 write</source>
        <translation>page needs the sub-command write</translation>
    </message>
    <message>
        <source>%1 中没有第 %2 页（它只给出第 0..%3 页）</source>
        <translation>%1 gives no page %2 (it gives pages 0..%3)</translation>
    </message>
    <message>
        <source>%1 中没有第 %2 页（它一页也没有给出）</source>
        <translation>%1 gives no page %2 (it gives none)</translation>
    </message>
    <message>
        <source>机号 %1 的测试仪没有接受第 %2 页</source>
        <translation>the tester of machine %1 did not take page %2</translation>
    </message>
    <message>
        <source>%2 的第 %1 页已写入机号 %3</source>
        <translation>page %1 of %2 written to machine %3</translation>
    </message>
    <message>
        <source>--out 需要一个文件名</source>
        <translation>--out needs a file name</translation>
    </message>
    <message>
        <source>--size 需要 WIDTHxHEIGHT，各为 1..%1</source>
        <translation>--size needs WIDTHxHEIGHT, each 1..%1</translation>
    </message>
    <message>
        <source>--readings 需要 1 到 32 个以逗号分隔的整数</source>
        <translation>--readings needs 1 to 32 whole numbers separated by commas</translation>
    </message>
    <message>
        <source>--config 需要一个文件名</source>
        <translation>--config needs a file name</translation>
    </message>
    <message>
        <source>render 需要 --out FILE.png</source>
        <translation>render needs --out FILE.png</translation>
    </message>
    <message>
        <source>--old 须与 --config FILE.ini 一起使用</source>
        <translation>--old goes with --config FILE.ini</translation>
    </message>
    <message>
        <source>无法把图片写入 %1</source>
        <translation>cannot write the picture to %1</translation>
    </message>
    <message>
        <source>%1；%2</source>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>没有发送任何内容</source>
        <translation>nothing was sent</translation>
    </message>
    <message>
        <source>文件未改动</source>
        <translation>the file was not changed</translation>
    </message>
    <message>
        <source>没有给出动作</source>
        <translation>no action given</translation>
    </message>
    <message>
        <source>未知动作 %1</source>
        <translation>unknown action %1</translation>
    </message>
    <message>
        <source>新的序列号2超过测试仪的 16 字节；请缩短其前缀</source>
        <translation>the new serial number 2 is longer than the tester's 16 bytes; shorten its prefix</translation>
    </message>
    <message>
        <source>%1：测试仪没有应答</source>
        <translation>%1: no answer from the tester</translation>
    </message>
    <message>
        <source>序列号2无法核实</source>
        <translation>serial number 2 could not be verified</translation>
    </message>
    <message>
        <source>%1 中没有 [%2] 节；没有发送任何内容</source>
        <translation>%1 has no [%2] section; nothing was sent</translation>
    </message>
    <message>
        <source>%1：[%2] 缺少 %3；没有发送任何内容</source>
        <translation>%1: [%2] lacks %3; nothing was sent</translation>
    </message>
    <message>
        <source>新的序列号2 %1 有 %2 字节，超过测试仪的 %3 字节；请缩短其前缀；没有发送任何内容</source>
        <translation>the new serial number 2 %1 has %2 bytes, more than the tester's %3; shorten its prefix; nothing was sent</translation>
    </message>
    <message>
        <source>没有发送任何内容；文件未改动</source>
        <translation>nothing was sent; the file was not changed</translation>
    </message>
    <message>
        <source>线服务器仍显示序列号 %1 为已分配：%2</source>
        <translation>the line still shows serial number %1 as allocated: %2</translation>
    </message>
    <message>
        <source>序列号2 %1 已发送，但未能核实</source>
        <translation>serial number 2 %1 was sent but not verified</translation>
    </message>
    <message>
        <source>测试仪中的序列号2是 %1，而不是发送的 %2</source>
        <translation>the tester holds serial number 2 %1, not the %2 that was sent</translation>
    </message>
    <message>
        <source>测试仪中的序列号2是 %1</source>
        <translation>the tester holds serial number 2 %1</translation>
    </message>
    <message>
        <source>文件保留 %1</source>
        <translation>the file keeps %1</translation>
    </message>
    <message>
        <source>文件保留 %1，供下一台使用</source>
        <translation>the file keeps %1 for the next unit</translation>
    </message>
    <message>
        <source>1 次运行等待上传到线服务器（由 records sync 发送）：%1</source>
        <translation>1 run waits for the line server (records sync sends them): %1</translation>
    </message>
    <message>
        <source>%1 次运行等待上传到线服务器（由 records sync 发送）：%2</source>
        <translation>%1 runs wait for the line server (records sync sends them): %2</translation>
    </message>
    <message>
        <source>记录已关闭（--records none）；没有可读的记录文件</source>
        <translation>recording is off (--records none); there is no record file to read</translation>
    </message>
    <message>
        <source>--since 需要日期 YYYY-MM-DD</source>
        <translation>--since needs a date YYYY-MM-DD</translation>
    </message>
    <message>
        <source>--serial 需要一个序列号</source>
        <translation>--serial needs a serial number</translation>
    </message>
    <message>
        <source>--code 需要一个单元码</source>
        <translation>--code needs a unit code</translation>
    </message>
    <message>
        <source>--verdict 需要 PASS、FAIL 或 NONE</source>
        <translation>--verdict needs PASS, FAIL or NONE</translation>
    </message>
    <message>
        <source>--limit 需要一个大于 0 的数字</source>
        <translation>--limit needs a number above 0</translation>
    </message>
    <message>
        <source>records show 需要一个 RUN_ID</source>
        <translation>records show needs a RUN_ID</translation>
    </message>
    <message>
        <source>不止一次运行以 %1 开头</source>
        <translation>more than one run starts with %1</translation>
    </message>
    <message>
        <source>%2 中没有运行 %1</source>
        <translation>no run %1 in %2</translation>
    </message>
    <message>
        <source>records export 需要 --csv FILE</source>
        <translation>records export needs --csv FILE</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>记录未保存：%1；已保留在 %2 中，下次打开记录时存入</source>
        <translation>record not saved: %1; kept in %2, taken into the record when it is next opened</translation>
    </message>
    <message>
        <source>记录未保存：%1；暂存文件也无法写入：%2；运行只在下面的 JSON 行中：</source>
        <translation>record not saved: %1; no fallback file could take it either: %2; the run is only in the JSON line below:</translation>
    </message>
    <message>
        <source>records sync 需要线服务器（--line URL 或 SONDRIX_LINE）</source>
        <translation>records sync needs a line server (--line URL or SONDRIX_LINE)</translation>
    </message>
    <message>
        <source>记录已关闭（--records none）；没有待上传的记录</source>
        <translation>recording is off (--records none); there is no outbox</translation>
    </message>
    <message>
        <source>records 需要 list、show、export、stats、plot、report、sync 或 verify</source>
        <translation>records needs list, show, export, stats, plot, report, sync or verify</translation>
    </message>
    <message>
        <source>records：未知动作 %1</source>
        <translation>records: unknown action %1</translation>
    </message>
    <message>
        <source>--timeout 需要一个大于 0 的秒数</source>
        <translation>--timeout needs a number of seconds above 0</translation>
    </message>
    <message>
        <source>--machines 需要以逗号分隔、互不相同的机号 0..9</source>
        <translation>--machines needs distinct machine numbers 0..9 separated by commas</translation>
    </message>
    <message>
        <source>读取机号 %1 的测试仪的页面时，它没有应答</source>
        <translation>the tester of machine %1 did not answer while its page was read</translation>
    </message>
    <message>
        <source>%1 秒内没有得出稳定的判定</source>
        <translation>no settled verdict within %1 s</translation>
    </message>
    <message>
        <source>--channel 需要 0..31 之间的通道号</source>
        <translation>--channel needs a channel number 0..31</translation>
    </message>
    <message>
        <source>%1 需要一个文件名</source>
        <translation>%1 needs a file name</translation>
    </message>
    <message>
        <source>--limits 需要一个限值组编号</source>
        <translation>--limits needs a limit group id</translation>
    </message>
    <message>
        <source>records plot 需要 histogram、imr 或 yield</source>
        <translation>records plot needs histogram, imr or yield</translation>
    </message>
    <message>
        <source>records plot %1 需要 --out FILE.png</source>
        <translation>records plot %1 needs --out FILE.png</translation>
    </message>
    <message>
        <source>records plot %1 需要 --channel N</source>
        <translation>records plot %1 needs --channel N</translation>
    </message>
    <message>
        <source>没有记录的运行</source>
        <translation>no runs recorded</translation>
    </message>
    <message>
        <source>没有记录的运行（%1）</source>
        <translation>no runs recorded (%1)</translation>
    </message>
    <message>
        <source>没有限值组 %1（见 records stats）</source>
        <translation>no limit group %1 (see records stats)</translation>
    </message>
    <message>
        <source>不止一个限值组以 %1 开头</source>
        <translation>more than one limit group starts with %1</translation>
    </message>
    <message>
        <source>通道 %1 在限值组 %2 中被屏蔽</source>
        <translation>channel %1 is masked in limit group %2</translation>
    </message>
    <message>
        <source>records report 需要 --pdf FILE.pdf</source>
        <translation>records report needs --pdf FILE.pdf</translation>
    </message>
    <message>
        <source>已将 %1 次运行写入 %2</source>
        <translation>%1 runs written to %2</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>已上传 1 次运行</source>
        <translation>1 run uploaded</translation>
    </message>
    <message>
        <source>已上传 %1 次运行</source>
        <translation>%1 runs uploaded</translation>
    </message>
    <message>
        <source>没有等待上传的运行</source>
        <translation>none waits</translation>
    </message>
    <message>
        <source>1 次运行在等待</source>
        <translation>1 run waits</translation>
    </message>
    <message>
        <source>%1 次运行在等待</source>
        <translation>%1 runs wait</translation>
    </message>
    <message>
        <source>待上传记录无法读取</source>
        <translation>the outbox could not be read</translation>
    </message>
    <message>
        <source>%1（未上传：%2）</source>
        <translation>%1 (not uploaded: %2)</translation>
    </message>
    <message>
        <source>line verify 需要线服务器（--line URL 或 SONDRIX_LINE）</source>
        <translation>line verify needs a line server (--line URL or SONDRIX_LINE)</translation>
    </message>
    <message>
        <source>工位 %1 的哈希链在运行 %2 处不符：%3</source>
        <translation>the hash chain of station %1 does not hold at run %2: %3</translation>
    </message>
    <message>
        <source>%1 个工位、%2 次运行的哈希链完好</source>
        <translation>the hash chains of %1 stations and %2 runs hold</translation>
    </message>
    <message>
        <source>line init 需要线服务器（--line URL 或 SONDRIX_LINE）</source>
        <translation>line init needs a line server (--line URL or SONDRIX_LINE)</translation>
    </message>
    <message>
        <source>线服务器 %1 已就绪（数据库结构版本 %2）；工位以 sondrix_station 组成员的身份登录</source>
        <translation>line server %1 is ready (schema version %2); stations log in as members of the group sondrix_station</translation>
    </message>
    <message>
        <source>--line-timeout 需要 0.1..600 之间的秒数</source>
        <translation>--line-timeout needs a number of seconds between 0.1 and 600</translation>
    </message>
    <message>
        <source>哈希链在运行 %1（开始于 %2）处不符：%3；它之前的 %4 次运行完好</source>
        <translation>the hash chain does not hold at run %1 (started %2): %3; the %4 runs before it hold</translation>
    </message>
    <message>
        <source>%1 次运行的哈希链完好</source>
        <translation>the hash chain of %1 runs holds</translation>
    </message>
    <message>
        <source>%1：“%2”不是有效的数字</source>
        <translation>%1: &quot;%2&quot; is not a valid number</translation>
    </message>
    <message>
        <source>%1 需要 %2</source>
        <translation>%1 needs %2</translation>
    </message>
    <message>
        <source>%1 需要一个 FILE</source>
        <translation>%1 needs a FILE</translation>
    </message>
    <message>
        <source>选项：</source>
        <translation>options:</translation>
    </message>
    <message>
        <source>%1 只能给出一次</source>
        <translation>%1 may be given only once</translation>
    </message>
    <message>
        <source>line bind 需要线服务器（--line URL 或 SONDRIX_LINE）</source>
        <translation>line bind needs a line server (--line URL or SONDRIX_LINE)</translation>
    </message>
    <message>
        <source>line bind 需要工位名称和登录用户：line bind STATION LOGIN</source>
        <translation>line bind needs a station name and a login: line bind STATION LOGIN</translation>
    </message>
    <message>
        <source>工位 %1 已绑定到登录用户 %2：线服务器只接受该用户以此名称上传的运行</source>
        <translation>station %1 is bound to login %2: the line server takes runs under this name from that login only</translation>
    </message>
    <message>
        <source>records verify --line 需要线服务器（--line URL 或 SONDRIX_LINE）</source>
        <translation>records verify --line needs a line server (--line URL or SONDRIX_LINE)</translation>
    </message>
    <message>
        <source>记录与线服务器 %1 不符：%2</source>
        <translation>the record and the line server %1 disagree: %2</translation>
    </message>
    <message>
        <source>记录与线服务器 %1 相符：%2 次运行内容相同，%3 次运行仍在等待上传</source>
        <translation>the record and the line server %1 agree: %2 runs the same on both, %3 runs still waiting for upload</translation>
    </message>
    <message>
        <source>line 需要 init、bind 或 verify</source>
        <translation>line needs init, bind or verify</translation>
    </message>
    <message>
        <source>测试仪应答重试（按测试仪）：</source>
        <translation>Tester answer retries (per tester):</translation>
    </message>
    <message>
        <source>#%1 %2：%3 次运行中 %4 次需要重试，共重试 %5 次</source>
        <translation>#%1 %2: %4 of %3 runs needed retries, %5 retries in all</translation>
    </message>
</context>
<context>
    <name>LineUrl</name>
    <message>
        <source>线服务器地址：%1</source>
        <translation>line URL: %1</translation>
    </message>
    <message>
        <source>含有密码，而密码会显示在进程列表中；请把它放进 ~/.pgpass（或 PGPASSFILE 指定的文件）或 PGPASSWORD 中</source>
        <translation>holds a password, which would show in the process list; put it in ~/.pgpass (or the file PGPASSFILE names) or in PGPASSWORD instead</translation>
    </message>
    <message>
        <source>“?”之后的设置不是 name=value 的形式</source>
        <translation>a setting after '?' is not of the form name=value</translation>
    </message>
    <message>
        <source>未知设置 %1（已知的有：sslmode、sslrootcert、sslcert、sslkey、sslcrl、connect_timeout）</source>
        <translation>unknown setting %1 (known: sslmode, sslrootcert, sslcert, sslkey, sslcrl, connect_timeout)</translation>
    </message>
    <message>
        <source>“?”之后有未知设置</source>
        <translation>unknown setting after '?'</translation>
    </message>
    <message>
        <source>%1 的值无效</source>
        <translation>bad value for %1</translation>
    </message>
    <message>
        <source>必须以 postgresql:// 开头（postgresql://USER@HOST:PORT/DB）</source>
        <translation>must start with postgresql:// (postgresql://USER@HOST:PORT/DB)</translation>
    </message>
    <message>
        <source>没有指明数据库（postgresql://USER@HOST:PORT/DB）</source>
        <translation>names no database (postgresql://USER@HOST:PORT/DB)</translation>
    </message>
    <message>
        <source>用户名无效</source>
        <translation>bad user name</translation>
    </message>
    <message>
        <source>IPv6 地址无效</source>
        <translation>bad IPv6 address</translation>
    </message>
    <message>
        <source>主机无效</source>
        <translation>bad host</translation>
    </message>
    <message>
        <source>主机名无效或缺失</source>
        <translation>bad or missing host name</translation>
    </message>
    <message>
        <source>端口无效（1..65535）</source>
        <translation>bad port (1..65535)</translation>
    </message>
    <message>
        <source>数据库名无效</source>
        <translation>bad database name</translation>
    </message>
    <message>
        <source>%1 需要 0.1..600 之间的秒数</source>
        <translation>%1 needs a number of seconds between 0.1 and 600</translation>
    </message>
</context>
<context>
    <name>RecordStore</name>
    <message>
        <source>%1 中有 %2 行不属于任何运行</source>
        <translation>%1 has %2 rows that belong to no run</translation>
    </message>
    <message>
        <source>内容与其哈希不符（被改动过）</source>
        <translation>content does not match its hash (changed)</translation>
    </message>
    <message>
        <source>与前一行的链不相接（有行被删除、插入或改动过）</source>
        <translation>does not join the chain of the row before (a row was deleted, put in or changed)</translation>
    </message>
    <message>
        <source>%1 不是文件</source>
        <translation>%1 is not a file</translation>
    </message>
    <message>
        <source>%1 无法读取：%2</source>
        <translation>%1 cannot be read: %2</translation>
    </message>
    <message>
        <source>%1 无法读取</source>
        <translation>%1 cannot be read</translation>
    </message>
    <message>
        <source>%1 不是 Sondrix 记录文件（不是 SQLite 数据库）</source>
        <translation>%1 is not a Sondrix record file (not an SQLite database)</translation>
    </message>
    <message>
        <source>%1 已损坏（文件大小与其页大小不符）</source>
        <translation>%1 is damaged (its size does not match its page size)</translation>
    </message>
    <message>
        <source>%1 是其他程序的 SQLite 数据库，不是 Sondrix 记录文件</source>
        <translation>%1 is an SQLite database of another program, not a Sondrix record file</translation>
    </message>
    <message>
        <source>%1 的记录格式版本为 %2，比本程序的 %3 新</source>
        <translation>%1 has record schema %2, newer than this program's %3</translation>
    </message>
    <message>
        <source>无法为 %2 创建文件夹 %1</source>
        <translation>cannot create the folder %1 for %2</translation>
    </message>
    <message>
        <source>未安装 Qt SQL 的 SQLite 驱动（libqt6sql6-sqlite）</source>
        <translation>the SQLite driver of Qt SQL is not installed (libqt6sql6-sqlite)</translation>
    </message>
    <message>
        <source>%1：已损坏或不是数据库：%2</source>
        <translation>%1: is damaged or not a database: %2</translation>
    </message>
    <message>
        <source>%1：记录格式版本为 %2，比本程序的 %3 新</source>
        <translation>%1: has record schema %2, newer than this program's %3</translation>
    </message>
    <message>
        <source>%1：这是其他程序的 SQLite 数据库，不是 Sondrix 记录文件</source>
        <translation>%1: is an SQLite database of another program, not a Sondrix record file</translation>
    </message>
    <message>
        <source>%1：已损坏，缺少其中的表</source>
        <translation>%1: is damaged: its tables are missing</translation>
    </message>
    <message>
        <source>未知的数据库错误</source>
        <translation>unknown database error</translation>
    </message>
    <message>
        <source>程序中缺少迁移 %1</source>
        <translation>migration %1 is missing from the program</translation>
    </message>
    <message>
        <source>迁移 %1：%2</source>
        <translation>migration %1: %2</translation>
    </message>
    <message>
        <source>迁移 %1 失败</source>
        <translation>migration %1: failed</translation>
    </message>
    <message>
        <source>%1：未以写入方式打开</source>
        <translation>%1: not open for writing</translation>
    </message>
    <message>
        <source>%1：未打开</source>
        <translation>%1: not open</translation>
    </message>
    <message>
        <source>开始于 %1（UTC 毫秒）的运行的统计数据已损坏</source>
        <translation>the statistics of the run started at %1 (UTC ms) are damaged</translation>
    </message>
    <message>
        <source>开始于 %1（UTC 毫秒）</source>
        <translation>started at %1 (UTC ms)</translation>
    </message>
    <message>
        <source>%1：运行 %2 的通道数据已损坏</source>
        <translation>%1: run %2 has damaged channel data</translation>
    </message>
    <message>
        <source>只读文件系统</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>文件夹只读</source>
        <translation>read-only folder</translation>
    </message>
    <message>
        <source>文件夹已被移走或删除</source>
        <translation>folder moved or removed</translation>
    </message>
    <message>
        <source>%1：记录文件所在的文件夹 %2 已被移走或删除</source>
        <translation>%1: the record file's folder %2 was moved or removed</translation>
    </message>
    <message>
        <source>%1：记录文件已被移走或删除</source>
        <translation>%1: the record file was moved or removed</translation>
    </message>
    <message>
        <source>%1：记录文件已被另一个文件替换</source>
        <translation>%1: the record file was replaced by another file</translation>
    </message>
    <message>
        <source>文件只读</source>
        <translation>read-only file</translation>
    </message>
    <message>
        <source>它的 -shm 或 -wal 文件只读</source>
        <translation>its -shm or -wal file is read-only</translation>
    </message>
    <message>
        <source>已损坏</source>
        <translation>damaged</translation>
    </message>
    <message>
        <source>磁盘已满</source>
        <translation>disk full</translation>
    </message>
    <message>
        <source>%1：%2（%3）</source>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>运行 %1 已保存过且内容不同；已保存的运行不会被改写</source>
        <translation>run %1 was saved before with another content; a saved run is never rewritten</translation>
    </message>
    <message>
        <source>%1：上次写入被中断，需要以写入方式打开一次才能恢复：%2</source>
        <translation>%1: its last change was interrupted; it must be opened for writing once to be put back: %2</translation>
    </message>
    <message>
        <source>%1：无法读取：%2</source>
        <translation>%1: cannot be read: %2</translation>
    </message>
    <message>
        <source>%1：暂存的运行未能存入：%2</source>
        <translation>%1: the kept runs could not be taken in: %2</translation>
    </message>
    <message>
        <source>%1：记录格式版本 %2 还没有哈希链（以写入方式打开一次即可补上）</source>
        <translation>%1: record format version %2 has no hash chain yet (opening it for writing once adds it)</translation>
    </message>
    <message>
        <source>没有哈希（由不记哈希的程序写入）</source>
        <translation>no hash (written by a program that keeps none)</translation>
    </message>
    <message>
        <source>内容与其哈希不符（运行被改动过）</source>
        <translation>its content does not match its hash (the run was changed)</translation>
    </message>
    <message>
        <source>与前一次运行的链不相接（运行被删除、插入或改动过）</source>
        <translation>it does not follow on from the run before (runs were removed, inserted or changed)</translation>
    </message>
    <message>
        <source>统计数据与运行不符（被改动过）</source>
        <translation>its statistics do not match the run (they were changed)</translation>
    </message>
    <message>
        <source>缺少统计数据</source>
        <translation>its statistics are missing</translation>
    </message>
</context>
<context>
    <name>LineServer</name>
    <message>
        <source>线服务器 %1：未安装 Qt 的 PostgreSQL 驱动（libqt6sql6-psql）</source>
        <translation>line server %1: Qt's PostgreSQL driver is not installed (libqt6sql6-psql)</translation>
    </message>
    <message>
        <source>线服务器 %1：没有该数据库（%2）</source>
        <translation>line server %1: no such database (%2)</translation>
    </message>
    <message>
        <source>线服务器 %1 拒绝登录：%2</source>
        <translation>line server %1 refused the login: %2</translation>
    </message>
    <message>
        <source>无法连接线服务器 %1：%2</source>
        <translation>line server %1 cannot be reached: %2</translation>
    </message>
    <message>
        <source>线服务器 %1：数据库结构无法升级到版本 %2：%3</source>
        <translation>line server %1: the schema could not be brought to version %2: %3</translation>
    </message>
    <message>
        <source>线服务器 %1 的数据库结构版本为 %2，比本程序的 %3 新；不向其写入任何内容</source>
        <translation>line server %1 has schema version %2, newer than this program's %3; nothing is written to it</translation>
    </message>
    <message>
        <source>缺少迁移 %1</source>
        <translation>migration %1 is missing</translation>
    </message>
    <message>
        <source>无法连接线服务器 %1</source>
        <translation>line server %1 cannot be reached</translation>
    </message>
    <message>
        <source>哈希链检查</source>
        <translation>the hash chain check</translation>
    </message>
    <message>
        <source>服务器没有这个工位的链尾记录</source>
        <translation>the server has no record of where this station's chain ends</translation>
    </message>
    <message>
        <source>链尾应为第 %1 次运行，只找到 %2 次：链尾的运行被删除或改动</source>
        <translation>the chain should end at run number %1 but only %2 were found: runs at its end were removed or changed</translation>
    </message>
    <message>
        <source>运行不在链中（没有哈希）</source>
        <translation>the run is not in the chain (it has no hash)</translation>
    </message>
    <message>
        <source>运行在链中的位置为 %1，应为 %2：它之前的运行被删除或插入</source>
        <translation>the run is number %1 in the chain where %2 was due: a run before it was removed or put in</translation>
    </message>
    <message>
        <source>运行的内容与其哈希不符：内容被改动</source>
        <translation>the run's content does not match its hash: the content was changed</translation>
    </message>
    <message>
        <source>链值与前一次运行不符：链被改动</source>
        <translation>its chain value does not follow from the previous run's: the chain was changed</translation>
    </message>
    <message>
        <source>线服务器 %1：%2失败：%3</source>
        <translation>line server %1: %2 failed: %3</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>upload</translation>
    </message>
    <message>
        <source>运行 %1 的上传</source>
        <translation>upload of run %1</translation>
    </message>
    <message>
        <source>查找运行 %1</source>
        <translation>looking up run %1</translation>
    </message>
    <message>
        <source>序列号分配</source>
        <translation>serial number allocation</translation>
    </message>
    <message>
        <source>序列号查询</source>
        <translation>serial number look-up</translation>
    </message>
    <message>
        <source>序列号登记</source>
        <translation>serial number claim</translation>
    </message>
    <message>
        <source>序列号重发</source>
        <translation>serial number reissue</translation>
    </message>
    <message>
        <source>记录序列号的结果</source>
        <translation>recording a serial number's outcome</translation>
    </message>
    <message>
        <source>线服务器 %1：序列号前缀不是有效的文字</source>
        <translation>line server %1: the serial number's prefix is not valid text</translation>
    </message>
    <message>
        <source>线服务器 %1：工位名称不是有效的文字</source>
        <translation>line server %1: the station name is not valid text</translation>
    </message>
    <message>
        <source>线服务器 %1：序列号不是有效的文字</source>
        <translation>line server %1: the serial number is not valid text</translation>
    </message>
    <message>
        <source>线服务器 %1：序列号 %2 已由工位 %3 于 %4 发放</source>
        <translation>line server %1: serial number %2 was already issued by station %3 at %4</translation>
    </message>
    <message>
        <source>线服务器 %1：序列号发放记录 %2 不存在</source>
        <translation>line server %1: serial number issue %2 is unknown</translation>
    </message>
    <message>
        <source>线服务器 %1 尚未初始化：%2</source>
        <translation>line server %1 has not been set up: %2</translation>
    </message>
    <message>
        <source>请线的管理员运行一次 sondrix-cli --line %1 line init</source>
        <translation>the line's administrator must run sondrix-cli --line %1 line init once</translation>
    </message>
    <message>
        <source>线服务器 %1：登录的用户不是工位组 sondrix_station 的成员（%2）</source>
        <translation>line server %1: the login role is not a member of the station group sondrix_station (%2)</translation>
    </message>
    <message>
        <source>线服务器 %1：无法读出数据库结构版本：%2</source>
        <translation>line server %1: cannot read the schema version: %2</translation>
    </message>
    <message>
        <source>线服务器 %1 的数据库结构版本为 %2，本程序需要版本 %3：%4</source>
        <translation>line server %1 has schema version %2, this program needs version %3: %4</translation>
    </message>
    <message>
        <source>线服务器 %1：下一个序列号 %2 超出测试仪的 16 字节，未发放</source>
        <translation>line server %1: the next serial number %2 is longer than the tester's 16 bytes; not issued</translation>
    </message>
    <message>
        <source>线服务器 %1 未在 %2 秒内完成%3：%4</source>
        <translation>line server %1 did not finish the %3 within %2 s: %4</translation>
    </message>
    <message>
        <source>线服务器 %1：line init 等待锁超过 %2 秒，已放弃，未做任何改动（另一个会话占用着表，或另一个 line init 正在运行）：%3</source>
        <translation>line server %1: line init gave up after waiting %2 s for a lock and changed nothing (another session holds a table, or another line init is running): %3</translation>
    </message>
    <message>
        <source>线服务器 %1：登录名不是有效的文字</source>
        <translation>line server %1: the login name is not valid text</translation>
    </message>
    <message>
        <source>工位绑定</source>
        <translation>station binding</translation>
    </message>
    <message>
        <source>线服务器 %1：没有名为 %2 的登录用户</source>
        <translation>line server %1: there is no login role named %2</translation>
    </message>
    <message>
        <source>线服务器 %1：%2 不是可登录的工位组 sondrix_station 成员</source>
        <translation>line server %1: %2 is not a login role in the station group sondrix_station</translation>
    </message>
    <message>
        <source>线服务器 %1：只有线的管理员（数据库结构的所有者）可以绑定工位</source>
        <translation>line server %1: only the line&apos;s administrator (the owner of the schema) may bind stations</translation>
    </message>
    <message>
        <source>线服务器 %1：运行 %2 被拒绝：运行编号已被另一个工位占用（%3）</source>
        <translation>line server %1: run %2 refused: run id taken by another station (%3)</translation>
    </message>
    <message>
        <source>线服务器 %1：工位名称 %2 未绑定到登录 %3，运行 %4 未上传（%5）；请线的管理员运行 sondrix-cli --line URL line bind %2 %3</source>
        <translation>line server %1: station name %2 is not bound to login %3, run %4 not uploaded (%5); the line&apos;s administrator binds it with sondrix-cli --line URL line bind %2 %3</translation>
    </message>
    <message>
        <source>已由登录 %1 上传</source>
        <translation>uploaded by login %1</translation>
    </message>
    <message>
        <source>读取运行</source>
        <translation>reading runs</translation>
    </message>
    <message>
        <source>线服务器 %1：工位名称 %2 属于另一个登录，不以此名称发放序列号（%3）</source>
        <translation>line server %1: station name %2 belongs to another login; no serial number is issued under it (%3)</translation>
    </message>
    <message>
        <source>线服务器 %1：序列号 %2 超出测试仪的 16 字节，未发放</source>
        <translation>line server %1: serial number %2 is longer than the tester&apos;s 16 bytes; nothing issued</translation>
    </message>
    <message>
        <source>线服务器 %1：文件中的号码 %2 比线上该前缀的最后一个号码超前 1000 以上，未发放（%3）</source>
        <translation>line server %1: the file&apos;s number %2 is more than 1000 past the line&apos;s last number for its head; nothing issued (%3)</translation>
    </message>
    <message>
        <source>线服务器 %1：序列号 %2 比线上该前缀的最后一个号码超前 100 以上，未登记（%3）</source>
        <translation>line server %1: serial number %2 is more than 100 past the line&apos;s last number for its head; not recorded (%3)</translation>
    </message>
    <message>
        <source>运行编号不是 UUID</source>
        <translation>the run id is not a UUID</translation>
    </message>
    <message>
        <source>线服务器 %1：运行 %2 的编号已被另一个工位占用，不为它发放序列号（%3）</source>
        <translation>line server %1: run id %2 taken by another station; no serial number is issued for it (%3)</translation>
    </message>
</context>
<context>
    <name>sondrix-cli-help</name>
    <message>
        <source>运行的哈希链必须仍到达这个链头（之前 verify 打印的）</source>
        <translation>the runs' hash chain must still reach this head (as verify printed it before)</translation>
    </message>
    <message>
        <source>序列号账本的哈希链必须仍到达这个链头</source>
        <translation>the serial ledger's hash chain must still reach this head</translation>
    </message>
    <message>
        <source>    以 JSON 打印载入 FILE 得到的网格尺寸和各页（--old：旧的单页格式，
    不改动网格：cols 和 rows 为 null）；文件被拒绝时退出码为 1</source>
        <translation>    print as JSON the grid size and the pages that loading FILE gives (--old: the old one-page
    format, which leaves the grid alone: cols and rows are null); a refused file exits 1</translation>
    </message>
    <message>
        <source>    载入 FILE，把其中第 P 页（默认 0）写入测试仪，
    与窗口写入当前页的做法相同</source>
        <translation>    load FILE and write its page P (default 0) into the tester, as the window does for its
    current page</translation>
    </message>
    <message>
        <source>    从测试仪 GET 全部参数，写入 FILE 的 [PARAMETER] 节（其他行保留）</source>
        <translation>    GET every parameter from the tester into FILE's [PARAMETER] section (other lines kept)</translation>
    </message>
    <message>
        <source>    按 FILE 的 [PARAMETER] 执行 All Set（十四个键缺一不可）；带 --auto-increase 时，
    序列号2取下一个流水号，并在发送前存入 FILE
    该号码由线服务器（--line）发放，没有线服务器时由记录文件（--records）发放；
    曾发给另一台的号码会被拒绝，除非带 --allow-reissue；被拒绝或无法连接时不发送任何内容</source>
        <translation>    All Set from FILE's [PARAMETER] (all fourteen keys needed); with --auto-increase serial
    number 2 takes the next running number, which is saved into FILE before it is sent
    The line server (--line) issues that number, or else the record file (--records); a number
    issued before for another unit is refused unless --allow-reissue; nothing is sent when it
    is refused or the issuer cannot be reached</translation>
    </message>
    <message>
        <source>    把今天的日期写入 FILE 的序列号2（GET_SERIAL_2）；不需要测试仪
    失败的步骤会在标准错误上写明，退出码为 1；FILE 保持原样，
    只是带 --auto-increase 发送过的序列号会留在其中。同一时间只有一个程序
    处理 FILE：另一个最多等待 10 秒</source>
        <translation>    put today's date into FILE's serial number 2 (GET_SERIAL_2); no tester needed
    A failed step is named on standard error and the exit status is 1; FILE stays as it was,
    except that a serial number sent with --auto-increase stays in it. One program at a time
    works on FILE: another waits up to 10 s for it</translation>
    </message>
    <message>
        <source>    记录文件（--records）中的运行，最新的在前；--since 为本地日期；时间为 UTC</source>
        <translation>    the runs in the record file (--records), newest first; --since is a local date; times are UTC</translation>
    </message>
    <message>
        <source>    上传等待线服务器接收的运行；只有不再有运行等待时退出码才为 0</source>
        <translation>    upload the runs waiting for the line server; exit 0 only when none waits any more</translation>
    </message>
    <message>
        <source>    读取测试仪的页面及其实时读数，直到判定稳定（默认超时 10 秒），
    并记录这次运行；退出码 0 为 PASS，3 为 FAIL，4 为没有稳定的判定或运行无法保存，1 为没有测试仪</source>
        <translation>    read the tester&apos;s page and its live readings until the verdict settles (default time-out 10 s),
    record the run; exit 0 PASS, 3 FAIL, 4 no settled verdict or the run could be kept nowhere, 1 no tester</translation>
    </message>
    <message>
        <source>    同时检查所列机号的测试仪，每台一个线程，按机号每台输出一行“machine N: 判定”；
    全部 PASS 时退出码为 0；有缺少的测试仪时为 1，否则有运行无法保存或没有稳定判定时为 4，
    否则有 FAIL 时为 3</source>
        <translation>    check the testers of those machines at once, one thread each, one line &quot;machine N: VERDICT&quot; per tester in machine order;
    exit 0 when all PASS; 1 when a tester is missing, else 4 when a run could be kept nowhere or did not settle,
    else 3 when one FAILs</translation>
    </message>
    <message>
        <source>    同时对所列机号的测试仪执行 All Set，每台一个线程，按机号每台输出一行；
    每台得到不同的序列号2（号码可能被跳过，绝不重复发放）；任何一台失败时退出码为 1</source>
        <translation>    run All Set on the testers of those machines at once, one thread each, one line per tester in machine order;
    each gets its own serial number 2 (a number may be skipped, never issued twice); exit 1 when any fails</translation>
    </message>
    <message>
        <source>    先做 SQLite 的 integrity_check，再检查每次运行的 SHA-256 哈希链（连同统计数据）、
    不属于任何运行的行和序列号账本的哈希链，并打印两条链的链头以便另存；
    全部完好时退出码为 0，否则为 1 并指出第一处不符；给出 --head 时链必须仍到达该链头</source>
        <translation>    run SQLite&apos;s integrity_check, then check the SHA-256 hash chain of every run (with its statistics),
    rows that belong to no run and the hash chain of the serial ledger, and print both chains&apos; heads to keep elsewhere;
    exit 0 when all holds, else 1 naming the first fault; with --head the chain must still reach that head</translation>
    </message>
    <message>
        <source>    由线的管理员运行一次（程序更新后再运行一次）：建立线服务器的表、函数和工位组
    sondrix_station；URL 中的用户成为其所有者。工位以各自的用户登录（sondrix_station 的成员）</source>
        <translation>    run once by the line's administrator (and again after an update): creates the line server's
    tables, functions and the station group sondrix_station, owned by the URL's user; stations
    log in as users of their own, members of sondrix_station</translation>
    </message>
    <message>
        <source>    重新计算线服务器上每次运行的哈希，逐个工位检查哈希链；全部完好时退出码为 0，
    否则为 1，并指出第一个不符的工位和运行</source>
        <translation>    recomputes the hash of every run on the line server and checks each station's hash chain;
    exits 0 when all hold, else 1, naming the first station and run that do not</translation>
    </message>
    <message>
        <source>使用机号 N 的测试仪（默认 0）</source>
        <translation>use the tester of machine N (default 0)</translation>
    </message>
    <message>
        <source>使用模拟的测试仪代替 USB：机号 0，或所列的机号</source>
        <translation>use simulated testers instead of USB: machine 0, or the machines listed</translation>
    </message>
    <message>
        <source>模拟测试仪的状态：启动时从 FILE 读取，结束时存入</source>
        <translation>the simulated testers&apos; state: read from FILE at start, saved at the end</translation>
    </message>
    <message>
        <source>把协议跟踪写入 FILE（- 为标准错误）</source>
        <translation>write the protocol trace to FILE (- for standard error)</translation>
    </message>
    <message>
        <source>生产记录文件；none 不记录</source>
        <translation>the production record file; none: no record</translation>
    </message>
    <message>
        <source>记录中的工位名称（默认为主机名）</source>
        <translation>the station&apos;s name in the record (default the host name)</translation>
    </message>
    <message>
        <source>记录中的操作员（默认为登录名）</source>
        <translation>the operator in the record (default the login name)</translation>
    </message>
    <message>
        <source>每个应答最多等待的毫秒数（默认 1000）</source>
        <translation>milliseconds to wait at most for each answer (default 1000)</translation>
    </message>
    <message>
        <source>线服务器；none 不使用（默认取 SONDRIX_LINE）</source>
        <translation>the line server; none: no line server (default SONDRIX_LINE)</translation>
    </message>
    <message>
        <source>线服务器每一步最多等待的秒数</source>
        <translation>seconds to wait at most for each step of the line server</translation>
    </message>
    <message>
        <source>文字的语言：英文或中文（默认由区域设置决定）</source>
        <translation>the language of the texts: English or Chinese (default: as the locale says)</translation>
    </message>
    <message>
        <source>显示本帮助；命令后的 --help 只显示该命令</source>
        <translation>show this help; --help after a command shows that command&apos;s alone</translation>
    </message>
    <message>
        <source>显示版本</source>
        <translation>show the version</translation>
    </message>
    <message>
        <source>读取 N 次后结束（默认 0：直到被中断）</source>
        <translation>stop after N readings (default 0: until interrupted)</translation>
    </message>
    <message>
        <source>两次读取之间的毫秒数（默认 150）</source>
        <translation>milliseconds between two readings (default 150)</translation>
    </message>
    <message>
        <source>以逗号分隔，第一行为通道名</source>
        <translation>comma-separated, the channel names on the first line</translation>
    </message>
    <message>
        <source>写入的 PNG 文件</source>
        <translation>the PNG file to write</translation>
    </message>
    <message>
        <source>图片的像素尺寸（默认 563x308，主窗口的网格）</source>
        <translation>the picture&apos;s size in pixels (default 563x308, the main window&apos;s grid)</translation>
    </message>
    <message>
        <source>不画 PASS / FAIL 判定</source>
        <translation>draw no PASS / FAIL verdict</translation>
    </message>
    <message>
        <source>第 0 页的读数，从通道 0 起；未给出的通道为 0</source>
        <translation>page 0&apos;s readings from channel 0 on; channels not given read 0</translation>
    </message>
    <message>
        <source>先载入这个配置文件</source>
        <translation>load this configuration file first</translation>
    </message>
    <message>
        <source>配置文件为旧的单页格式</source>
        <translation>the configuration file is in the old one-page format</translation>
    </message>
    <message>
        <source>写入文件中的第 P 页（默认 0）</source>
        <translation>write the file&apos;s page P (default 0)</translation>
    </message>
    <message>
        <source>序列号2取下一个流水号（Auto Increase）</source>
        <translation>serial number 2 takes the next running number (Auto Increase)</translation>
    </message>
    <message>
        <source>允许再次发放曾发给另一台的序列号</source>
        <translation>allow a serial number issued before for another unit</translation>
    </message>
    <message>
        <source>最多等待稳定判定的秒数（默认 10）</source>
        <translation>seconds to wait at most for a settled verdict (default 10)</translation>
    </message>
    <message>
        <source>以 JSON 输出</source>
        <translation>print JSON</translation>
    </message>
    <message>
        <source>只取这一天（本地日期）及以后的运行</source>
        <translation>only runs of this day (a local date) and later</translation>
    </message>
    <message>
        <source>只取这个工位的运行</source>
        <translation>only runs of this station</translation>
    </message>
    <message>
        <source>只取序列号2为 S 的运行</source>
        <translation>only runs whose serial number 2 is S</translation>
    </message>
    <message>
        <source>只取单元码为 C 的运行</source>
        <translation>only runs whose unit code is C</translation>
    </message>
    <message>
        <source>只取这个判定的运行</source>
        <translation>only runs of this verdict</translation>
    </message>
    <message>
        <source>最多列出 N 次运行</source>
        <translation>list at most N runs</translation>
    </message>
    <message>
        <source>写入的 CSV 文件</source>
        <translation>the CSV file to write</translation>
    </message>
    <message>
        <source>每个通道一行，而不是每次运行一行</source>
        <translation>one line per channel instead of one per run</translation>
    </message>
    <message>
        <source>画这个通道的读数</source>
        <translation>draw this channel&apos;s readings</translation>
    </message>
    <message>
        <source>限值组编号或其开头（默认为最新运行的限值组）</source>
        <translation>a limit set id or its start (default the newest run&apos;s limit set)</translation>
    </message>
    <message>
        <source>写入的批次报告（PDF）</source>
        <translation>the lot report (PDF) to write</translation>
    </message>
    <message>
        <source>用这个配置文件中的限值重新判定</source>
        <translation>judge again with the limits of this configuration file</translation>
    </message>
    <message>
        <source>取配置文件中第 P 页的限值（默认 0）</source>
        <translation>take the limits of the file&apos;s page P (default 0)</translation>
    </message>
    <message>
        <source>限值为均值 ± K × 总体σ（默认 4.5）</source>
        <translation>limits at the mean ± K × the overall σ (default 4.5)</translation>
    </message>
    <message>
        <source>把建议的限值写成单页配置文件</source>
        <translation>write the suggested limits as a one-page configuration file</translation>
    </message>
    <message>
        <source>容差区间至少覆盖过程的百分比（默认 99.99）</source>
        <translation>percentage of the process the tolerance interval covers at least (default 99.99)</translation>
    </message>
    <message>
        <source>覆盖成立的置信度百分比（默认 95）</source>
        <translation>confidence of that coverage, in percent (default 95)</translation>
    </message>
    <message>
        <source>少于 N 个读数的通道不建议限值（默认 30）</source>
        <translation>suggest no limits for a channel with fewer than N readings (default 30)</translation>
    </message>
    <message>
        <source>允许放宽限值（每个放宽都会列出）</source>
        <translation>allow limits to be widened (every widening is listed)</translation>
    </message>
    <message>
        <source>限值为均值 ± K × 总体σ，代替容差系数</source>
        <translation>limits at mean ± K × overall σ instead of the tolerance factor</translation>
    </message>
    <message>
        <source>按机号、工位、班次、操作员或日期分开统计，并比较各部分的均值</source>
        <translation>statistics per machine, station, shift, operator or day, with the parts' means compared</translation>
    </message>
    <message>
        <source>只统计机号 N 的测试仪的运行</source>
        <translation>only the runs of the tester with machine number N</translation>
    </message>
    <message>
        <source>不查哈希链，而是把记录中的运行与线服务器（程序选项 --line）上本工位的运行逐项比较</source>
        <translation>instead of the hash chain, compare the record&apos;s runs field by field with this station&apos;s runs on the line server (the program&apos;s --line)</translation>
    </message>
    <message>
        <source>    由线的管理员运行：工位名称 STATION 从此属于登录用户 LOGIN（sondrix_station 的成员）；
    线服务器只接受该用户以此名称上传的运行。再次绑定即改属另一个用户</source>
        <translation>    run by the line&apos;s administrator: the station name STATION belongs to the login LOGIN (a member of
    sondrix_station) from now on; the line server takes runs under that name from that login only;
    binding it again moves it</translation>
    </message>
    <message>
        <source>每小时（默认）或每班次一个点（班次从 08:00、20:00 开始）</source>
        <translation>one point per hour (default) or per shift (shifts begin at 08:00 and 20:00)</translation>
    </message>
</context>
<context>
    <name>LineSerials</name>
    <message>
        <source>序列号2的前缀不是 GBK 文字</source>
        <translation>the prefix of serial number 2 is not GBK text</translation>
    </message>
    <message>
        <source>%1；Auto Increase 只从线服务器取号</source>
        <translation>%1; Auto Increase takes its numbers only from the line server</translation>
    </message>
    <message>
        <source>序列号 %1 有 %2 字节，测试仪只保存 %3 字节；请缩短前缀</source>
        <translation>serial number %1 has %2 bytes, the tester keeps %3; shorten the prefix</translation>
    </message>
    <message>
        <source>序列号2有 %1 字节，测试仪只保存 %2 字节</source>
        <translation>serial number 2 has %1 bytes, the tester keeps %2</translation>
    </message>
    <message>
        <source>序列号2不是 GBK 文字</source>
        <translation>serial number 2 is not GBK text</translation>
    </message>
    <message>
        <source>序列号 %1 已由工位 %2 于 %3 发放（--allow-reissue 可有意再次写入）</source>
        <translation>serial number %1 was already issued by station %2 at %3 (--allow-reissue writes it again on purpose)</translation>
    </message>
    <message>
        <source>%1；线服务器未能核对序列号2</source>
        <translation>%1; the line could not check serial number 2</translation>
    </message>
</context>
<context>
    <name>SimBackend</name>
    <message>
        <source>模拟测试仪状态：%1</source>
        <translation>simulated tester state: %1</translation>
    </message>
    <message>
        <source>%1:%2: 节标题行无效</source>
        <translation>%1:%2: bad section line</translation>
    </message>
    <message>
        <source>%1:%2: 应为某个 [节] 中的 NAME=value</source>
        <translation>%1:%2: expected NAME=value inside a [section]</translation>
    </message>
    <message>
        <source>%1:%2: %3 的值无效</source>
        <translation>%1:%2: bad value for %3</translation>
    </message>
    <message>
        <source>%1:%2: 未知字段 %3</source>
        <translation>%1:%2: unknown field %3</translation>
    </message>
    <message>
        <source>无法保存模拟测试仪状态：%1</source>
        <translation>cannot save the simulated tester state: %1</translation>
    </message>
    <message>
        <source>%1 处没有模拟测试仪</source>
        <translation>no simulated tester at %1</translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>没有访问 %1 的权限：请安装 packaging/70-sondrix.rules</source>
        <translation>permission denied on %1: install packaging/70-sondrix.rules</translation>
    </message>
    <message>
        <source>无法打开 %1：%2</source>
        <translation>cannot open %1: %2</translation>
    </message>
    <message>
        <source>无法打开 %1</source>
        <translation>cannot open %1</translation>
    </message>
    <message>
        <source>无法锁定 %1：%2</source>
        <translation>cannot lock %1: %2</translation>
    </message>
    <message>
        <source>HID 库无法启动</source>
        <translation>the HID library could not be started</translation>
    </message>
</context>
<context>
    <name>Files</name>
    <message>
        <source>无法写入“%1”：%2</source>
        <translation>cannot write &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>文件为只读（权限 %1）</source>
        <translation>the file is read-only (mode %1)</translation>
    </message>
    <message>
        <source>文件有 %1 个名称（硬链接）；替换它会让其他名称仍指向旧内容</source>
        <translation>the file has %1 names (hard links); replacing it would leave the other names with the old content</translation>
    </message>
    <message>
        <source>文件属于 %1；只有该用户或 root 能替换它并保留其所有者</source>
        <translation>the file belongs to %1; only that user or root can replace it and keep its owner</translation>
    </message>
    <message>
        <source>无法保留其所有者 %1 和组 %2：%3</source>
        <translation>cannot keep its owner %1 and group %2: %3</translation>
    </message>
    <message>
        <source>无法打开“%1”：%2</source>
        <translation>cannot open &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>无法锁定“%1”：%2</source>
        <translation>cannot lock &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>“%1”正被%2使用（已等待 %3 秒）</source>
        <translation>&quot;%1&quot; is in use by %2 (waited %3 s)</translation>
    </message>
    <message>
        <source>“%1”正被%2使用</source>
        <translation>&quot;%1&quot; is in use by %2</translation>
    </message>
    <message>
        <source>另一个程序</source>
        <translation>another program</translation>
    </message>
    <message>
        <source>进程 %1</source>
        <translation>process %1</translation>
    </message>
    <message>
        <source>进程 %1（%2）</source>
        <translation>process %1 (%2)</translation>
    </message>
    <message>
        <source>无法读取“%1”：%2</source>
        <translation>cannot read &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>是文件夹</source>
        <translation>a folder</translation>
    </message>
    <message>
        <source>是 FIFO（命名管道）</source>
        <translation>a FIFO</translation>
    </message>
    <message>
        <source>是字符设备</source>
        <translation>a character device</translation>
    </message>
    <message>
        <source>是块设备</source>
        <translation>a block device</translation>
    </message>
    <message>
        <source>是套接字</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>是特殊文件</source>
        <translation>not a plain file</translation>
    </message>
    <message>
        <source>%1，不是普通文件</source>
        <translation>%1, not a regular file</translation>
    </message>
    <message>
        <source>有 %1 字节，超过此处文件最多允许的 %2 字节（16 MiB）</source>
        <translation>%1 bytes, more than the %2 (16 MiB) a file may have here</translation>
    </message>
    <message>
        <source>超过此处文件最多允许的 %1 字节（16 MiB）</source>
        <translation>more than the %1 bytes (16 MiB) a file may have here</translation>
    </message>
</context>
<context>
    <name>RecordJson</name>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>cannot write %1: %2</translation>
    </message>
</context>
<context>
    <name>LineUpload</name>
    <message>
        <source>线服务器 %1 未在 %2 秒内接收</source>
        <translation>line server %1 did not take them within %2 s</translation>
    </message>
    <message>
        <source>；无法读出待上传的运行：%1</source>
        <translation>; the runs waiting cannot be read: %1</translation>
    </message>
</context>
<context>
    <name>Fallback</name>
    <message>
        <source>多出字段 %1</source>
        <translation>unexpected field %1</translation>
    </message>
    <message>
        <source>字段 %1 缺失或类型不对</source>
        <translation>field %1 is missing or of the wrong type</translation>
    </message>
    <message>
        <source>通道 %1：字段 %2 缺失或类型不对</source>
        <translation>channel %1: field %2 is missing or of the wrong type</translation>
    </message>
    <message>
        <source>运行编号 %1 在暂存文件中已有另一内容</source>
        <translation>run id %1 is kept already with another content</translation>
    </message>
    <message>
        <source>运行编号 %1 已以另一内容存入记录</source>
        <translation>run id %1 is saved in the record with another content</translation>
    </message>
    <message>
        <source>不是 JSON 对象：%1</source>
        <translation>not a JSON object: %1</translation>
    </message>
    <message>
        <source>%1 中有无法读取的行</source>
        <translation>%1 has lines that cannot be read</translation>
    </message>
</context>
<context>
    <name>ScanDesk</name>
    <message>
        <source>测试仪标签“%1”应写成“机号=标签”，机号为 0–9</source>
        <translation>Tester label “%1” must read “number=label”, the number 0–9</translation>
    </message>
    <message>
        <source>测试仪标签“%1”重复</source>
        <translation>Tester label “%1” is given twice</translation>
    </message>
    <message>
        <source>%1 放在哪台测试仪上？扫描测试仪标签或按 0–9</source>
        <translation>%1: which tester? Scan its label or press 0–9</translation>
    </message>
    <message>
        <source>下一件产品放在测试仪 %1 上</source>
        <translation>The next unit goes on tester %1</translation>
    </message>
    <message>
        <source>请先回答：%1</source>
        <translation>Answer first: %1</translation>
    </message>
    <message>
        <source>%1 写不进序列号 1（%2 字节，最多 %3 字节）：未编程</source>
        <translation>%1 does not fit serial number 1 (%2 bytes, at most %3): not programmed</translation>
    </message>
    <message>
        <source>%1 已在测试仪 %2 上编程过</source>
        <translation>%1 was programmed on tester %2 already</translation>
    </message>
    <message>
        <source>%1 上次在测试仪 %2 上：请放回 %2</source>
        <translation>%1 was on tester %2: put it back on %2</translation>
    </message>
</context>
<context>
    <name>StationFloor</name>
    <message>
        <source>工位上没有 %1 号测试仪</source>
        <translation>This station has no tester %1</translation>
    </message>
    <message>
        <source>插上测试仪 %1</source>
        <translation>Plug in tester %1</translation>
    </message>
    <message>
        <source>%1 秒前</source>
        <translation>%1 s ago</translation>
    </message>
    <message>
        <source>%1 分钟前</source>
        <translation>%1 min ago</translation>
    </message>
    <message>
        <source>%1 小时前</source>
        <translation>%1 h ago</translation>
    </message>
    <message>
        <source>测试仪 %1 不应答：检查连接线，然后重新扫描</source>
        <translation>Tester %1 does not answer: check its cable, then scan again</translation>
    </message>
    <message>
        <source>测试仪 %1 应答不稳定：检查连接线，然后重新扫描</source>
        <translation>Tester %1 answers unreliably: check its cable, then scan again</translation>
    </message>
    <message>
        <source>测试仪 %1 的限值未能读出：重新扫描</source>
        <translation>The limits of tester %1 could not be read: scan again</translation>
    </message>
    <message>
        <source>读数未能稳定：重新放好产品，然后重新扫描</source>
        <translation>The readings did not settle: re-seat the unit, then scan again</translation>
    </message>
    <message>
        <source>编程失败：%1</source>
        <translation>Programming failed: %1</translation>
    </message>
    <message>
        <source>记录未保存：请叫工程师</source>
        <translation>The record did not take the run: call the engineer</translation>
    </message>
    <message>
        <source>工位视图关闭时产品尚未判定</source>
        <translation>The station view closed before the unit was judged</translation>
    </message>
    <message>
        <source>%1 已在测试或等待中</source>
        <translation>%1 is already being tested or waiting</translation>
    </message>
    <message>
        <source>待测</source>
        <translation>READY</translation>
    </message>
    <message>
        <source>测试中</source>
        <translation>TESTING</translation>
    </message>
    <message>
        <source>无测试仪</source>
        <translation>ABSENT</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>NO REPLY</translation>
    </message>
    <message>
        <source>未记录</source>
        <translation>NOT JUDGED</translation>
    </message>
</context>
<context>
    <name>StationHub</name>
    <message>
        <source>工位视图关闭时产品尚未判定</source>
        <translation>the station view closed before the unit was judged</translation>
    </message>
    <message>
        <source>测试仪在测试中被拔出</source>
        <translation>the tester was unplugged during the test</translation>
    </message>
    <message>
        <source>读数未能稳定</source>
        <translation>the readings did not settle</translation>
    </message>
    <message>
        <source>工位视图已停止</source>
        <translation>The station view has stopped</translation>
    </message>
    <message>
        <source>编程失败：%1</source>
        <translation>programming failed: %1</translation>
    </message>
    <message>
        <source>测试仪没有给出限值</source>
        <translation>the tester gave no limits</translation>
    </message>
</context>
<context>
    <name>StationView</name>
    <message>
        <source>…另有 %1 行</source>
        <translation>…%1 more lines</translation>
    </message>
    <message>
        <source>正在查找测试仪…</source>
        <translation>Looking for testers…</translation>
    </message>
    <message>
        <source>Sondrix 工位视图</source>
        <translation>Sondrix station view</translation>
    </message>
    <message>
        <source>扫描条码：</source>
        <translation>Scan:</translation>
    </message>
    <message>
        <source>只检查</source>
        <translation>Check only</translation>
    </message>
    <message>
        <source>编程并检查</source>
        <translation>Program and check</translation>
    </message>
    <message>
        <source>%1 个等待测试仪（Esc 取消最后一个）：%2</source>
        <translation>%1 waiting for a tester (Esc cancels the last): %2</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>%1 件产品正在测试，%2 个扫描在等待测试仪：关闭后它们不再测试。仍要关闭工位视图吗？</source>
        <translation>%1 units under test, %2 scans waiting for a tester: closing ends them untested. Close the station view anyway?</translation>
    </message>
    <message>
        <source>今日 %1 件：PASS %2，FAIL %3，未判定 %4，直通率 %5　　本班 %6 件，直通率 %7</source>
        <translation>Today %1 units: PASS %2, FAIL %3, not judged %4, first pass %5    Shift %6 units, first pass %7</translation>
    </message>
    <message>
        <source>今日 PASS %1 · FAIL %2 · 未判定 %3</source>
        <translation>Today PASS %1 · FAIL %2 · not judged %3</translation>
    </message>
    <message>
        <source>参数文件 (*.ini)</source>
        <translation>Parameter files (*.ini)</translation>
    </message>
    <message>
        <source>编程用的参数文件</source>
        <translation>Parameter file for programming</translation>
    </message>
</context>
<context>
    <name>CSondrixDlg</name>
    <message>
        <source>工位视图…</source>
        <translation>Station view…</translation>
    </message>
</context>
<context>
    <name>CSondrixApp</name>
    <message>
        <source>以全屏工位视图启动（每台测试仪一个格子，扫码开始测试）。</source>
        <translation>Start in the full-screen station view (one tile per tester, scan a code to start a unit).</translation>
    </message>
    <message>
        <source>工位视图使用这些机号的测试仪（默认找到的每一台）。</source>
        <translation>Testers of these machine numbers for the station view (default: every one found).</translation>
    </message>
    <message>
        <source>工位视图编程并检查：序列号1为扫描的条码，其余参数取自 FILE。</source>
        <translation>Station view programs and checks: serial number 1 is the scanned code, the other parameters come from FILE.</translation>
    </message>
    <message>
        <source>班次开始时间（默认 08:00,20:00）。</source>
        <translation>Start times of the shifts (default 08:00,20:00).</translation>
    </message>
    <message>
        <source>工位视图中测试仪的标签（扫描标签即选定测试仪；默认 TESTER-N）。</source>
        <translation>The testers' labels in the station view (scanning a label chooses that tester; default TESTER-N).</translation>
    </message>
    <message>
        <source>工位视图中判定结果多少分钟后变灰（默认 2，1..1440）。</source>
        <translation>Minutes after which a verdict in the station view is greyed (default 2, 1..1440).</translation>
    </message>
    <message>
        <source>--stale-after 需要 1..1440 的分钟数</source>
        <translation>--stale-after needs a number of minutes, 1..1440</translation>
    </message>
    <message>
        <source>--machines 需要 0..9 的机号，以逗号分隔</source>
        <translation>--machines needs machine numbers 0..9 separated by commas</translation>
    </message>
    <message>
        <source>--shifts 需要 HH:MM 的时间，以逗号分隔</source>
        <translation>--shifts needs HH:MM times separated by commas</translation>
    </message>
</context>
<context>
    <name>RunCheck</name>
    <message>
        <source>%1 过长（%2 字节，最多 %3）</source>
        <translation>%1 is too long (%2 bytes, at most %3)</translation>
    </message>
    <message>
        <source>%1 不可信（%2 UTC 毫秒）</source>
        <translation>%1 is not credible (%2 UTC milliseconds)</translation>
    </message>
    <message>
        <source>第 %1 个通道的编号为 %2</source>
        <translation>channel %1 is numbered %2</translation>
    </message>
    <message>
        <source>通道 %1 的读数 %2 超出测试仪的范围 0..65535</source>
        <translation>channel %1: reading %2 is outside the tester's range 0..65535</translation>
    </message>
    <message>
        <source>通道 %1 已屏蔽，结果却是 %2</source>
        <translation>channel %1 is masked, yet its result is %2</translation>
    </message>
    <message>
        <source>通道 %1 的结果 %2 与读数 %3 和界限 %4..%5 不符（应为 %6）</source>
        <translation>channel %1: result %2 does not match reading %3 and limits %4..%5 (it would be %6)</translation>
    </message>
    <message>
        <source>判定为 %1，通道 %2 却没有读数</source>
        <translation>verdict %1, yet channel %2 has no reading</translation>
    </message>
    <message>
        <source>判定为 PASS，通道 %1 却是 %2</source>
        <translation>verdict PASS, yet channel %1 is %2</translation>
    </message>
    <message>
        <source>判定为 NONE，却有读数</source>
        <translation>verdict NONE, yet there are readings</translation>
    </message>
    <message>
        <source>判定为 PASS，却没有在用的通道</source>
        <translation>verdict PASS, yet no channel is in use</translation>
    </message>
    <message>
        <source>事件过多（%1 个）</source>
        <translation>too many events (%1)</translation>
    </message>
    <message>
        <source>事件类型 %1 不是本程序记录的</source>
        <translation>event kind %1 is not one this program records</translation>
    </message>
    <message>
        <source>运行编号无效：%1</source>
        <translation>invalid run id: %1</translation>
    </message>
    <message>
        <source>机器号 %1 不在 0..9 之内</source>
        <translation>machine number %1 is not within 0..9</translation>
    </message>
    <message>
        <source>%1 超出测试仪的 16 字节：%2</source>
        <translation>%1 does not fit the tester's 16 bytes: %2</translation>
    </message>
    <message>
        <source>固件版本 %1 超出测试仪的范围 0..65535</source>
        <translation>firmware version %1 is outside the tester's range 0..65535</translation>
    </message>
    <message>
        <source>运行没有结束时间</source>
        <translation>the run has no end time</translation>
    </message>
    <message>
        <source>结束时间早于开始时间</source>
        <translation>the end time is before the start time</translation>
    </message>
</context>
<context>
    <name>Split</name>
    <message>
        <source>机号</source>
        <translation>machine</translation>
    </message>
    <message>
        <source>工位</source>
        <translation>station</translation>
    </message>
    <message>
        <source>班次</source>
        <translation>shift</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>operator</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>day</translation>
    </message>
    <message>
        <source>限值组 %1  通道 %2  %3 %4 与其余之差 %5 (95% 区间)，大于组内σ %6</source>
        <translation>limit group %1  channel %2  %3 %4 against the rest %5 (95% interval), larger than σ within %6</translation>
    </message>
</context>
<context>
    <name>LineCompare</name>
    <message>
        <source>不在线上</source>
        <translation>not on the line</translation>
    </message>
    <message>
        <source>运行 %1（工位 %2，开始于 %3）已离开待上传队列，但不在线上</source>
        <translation>run %1 (station %2, started %3) has left the outbox but is not on the line</translation>
    </message>
    <message>
        <source>运行 %1 仍在待上传队列中，线上同一编号的运行却不同：%2</source>
        <translation>run %1 still waits in the outbox, and the line holds a different run under its id: %2</translation>
    </message>
    <message>
        <source>运行 %1 在线上的内容与记录不同：%2</source>
        <translation>run %1 on the line differs from the record: %2</translation>
    </message>
    <message>
        <source>线上有工位 %1 的运行 %2（开始于 %3），记录中却没有</source>
        <translation>the line holds run %2 of station %1 (started %3) that the record lacks</translation>
    </message>
</context>
</TS>

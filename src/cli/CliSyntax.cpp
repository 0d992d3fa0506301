// sondrix-cli's command line, read like its manual: the program's options, then each command's forms
// with their options. The commands read their words against these rows (ParseWords) and the help is
// written from them, so an option cannot be taken without being listed or listed without being taken.
#include "CliSyntax.h"

#include <QtGlobal>

#include <array>
#include <climits>
#include <string>

#include "PageSetting.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

// Holds the constant rows that ParseWords matches words against and that the synopsis and help
// functions print. Rows shared by several forms are copied into each form's array, and kActions
// and kProgram view those arrays through spans. The arrays last for the whole run, which keeps the
// Option pointers stored in ParsedArgs valid. Messages sit behind function pointers and help texts
// are only marked for translation, so both are looked up when printed, in the language set by
// then. The bound kAnyCount stops at INT_MAX because ParsedArgs::Integer narrows to int with a
// plain cast.
constexpr double kAnyCount = INT_MAX;

// The program's options, before the command.
constexpr std::array kProgramOptions{
    Option{.name = "--machine", .kind = ValueKind::Integer, .value = "N", .min = 0, .max = kMachineCount - 1,
           .needs = [] { return translate("sondrix-cli", "--machine 需要 0..9 之间的机号"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "使用机号 N 的测试仪（默认 0）")},
    Option{.name = "--simulate", .kind = ValueKind::Machines, .value = "M,M...",
           .needs = [] { return translate("sondrix-cli", "--simulate= 需要以逗号分隔的机号 0..9"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "使用模拟的测试仪代替 USB：机号 0，或所列的机号"),
           .attached = true},
    Option{.name = "--sim-state", .kind = ValueKind::File, .value = "FILE",
           .needs = [] { return translate("sondrix-cli", "--sim-state 需要一个文件"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "模拟测试仪的状态：启动时从 FILE 读取，结束时存入")},
    Option{.name = "--trace", .kind = ValueKind::File, .value = "FILE|-",
           .needs = [] { return translate("sondrix-cli", "--trace 需要一个文件或 -"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "把协议跟踪写入 FILE（- 为标准错误）")},
    Option{.name = "--records", .kind = ValueKind::File, .value = "FILE|none",
           .needs = [] { return translate("sondrix-cli", "--records 需要一个文件或 none"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "生产记录文件；none 不记录")},
    Option{.name = "--station", .kind = ValueKind::Text, .value = "NAME",
           .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个名称"), {"--station"}); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "记录中的工位名称（默认为主机名）")},
    Option{.name = "--operator", .kind = ValueKind::Text, .value = "NAME",
           .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个名称"), {"--operator"}); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "记录中的操作员（默认为登录名）")},
    Option{.name = "--timeout", .kind = ValueKind::Integer, .value = "MS", .min = kMinTimeoutMs, .max = kMaxTimeoutMs,
           .needs = [] { return translate("sondrix-cli", "--timeout 需要 50..10000 之间的毫秒数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "每个应答最多等待的毫秒数（默认 1000）")},
    Option{.name = "--line", .kind = ValueKind::Text, .value = "postgresql://USER@HOST:PORT/DB|none",
           .needs = [] { return translate("sondrix-cli", "--line 需要一个 URL（postgresql://USER@HOST:PORT/DB）或 none"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "线服务器；none 不使用（默认取 SONDRIX_LINE）")},
    // Its seconds are read with SONDRIX_LINE_TIMEOUT's rules, by the line library.
    Option{.name = "--line-timeout", .kind = ValueKind::Text, .value = "SECONDS",
           .needs = [] { return translate("sondrix-cli", "--line-timeout 需要 0.1..600 之间的秒数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "线服务器每一步最多等待的秒数")},
    // Read before everything else (LanguageWords), so that every text is in its language.
    Option{.name = "--lang", .kind = ValueKind::Text, .value = "en|zh",
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "文字的语言：英文或中文（默认由区域设置决定）"),
           .either = true},
    Option{.name = "--help", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "显示本帮助；命令后的 --help 只显示该命令"),
           .ends = true, .alias = "-h"},
    Option{.name = "--version", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "显示版本"), .ends = true},
};

// ---- list, get, set, readings, render

constexpr std::array kReadingsOptions{
    Option{.name = "--count", .kind = ValueKind::Integer, .value = "N", .max = kAnyCount,
           .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个不小于 0 的数字"), {"--count"}); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "读取 N 次后结束（默认 0：直到被中断）")},
    Option{.name = "--interval", .kind = ValueKind::Integer, .value = "MS", .max = kAnyCount,
           .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个不小于 0 的数字"), {"--interval"}); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "两次读取之间的毫秒数（默认 150）")},
    Option{.name = "--csv", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "以逗号分隔，第一行为通道名")},
};

// The place of --old matters: WithPrevious puts it inside the brackets of the row before it,
// giving "[--config FILE.ini [--old]]". A row inserted between the two would take --old into its
// own brackets. Shown shapes only the synopsis; ParseWords does not look at it, so neither the
// Required mark on --out nor this nesting is enforced while reading.
constexpr std::array kRenderOptions{
    Option{.name = "--out", .kind = ValueKind::File, .value = "FILE.png",
           .needs = [] { return translate("sondrix-cli", "--out 需要一个文件名"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "写入的 PNG 文件"), .shown = Shown::Required},
    // WIDTHxHEIGHT is read by the command (RenderSize); the row says what it needs.
    Option{.name = "--size", .kind = ValueKind::Text, .value = "WxH",
           .needs = [] {
             // The limit is filled in through %1, so the translated sentence stays the same when
             // kMaxRenderSide changes. ParseWords uses this text only for a missing or empty
             // value, since a Text row accepts anything else.
             return Arg(translate("sondrix-cli", "--size 需要 WIDTHxHEIGHT，各为 1..%1"), {std::to_string(kMaxRenderSide)});
           },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "图片的像素尺寸（默认 563x308，主窗口的网格）")},
    Option{.name = "--no-verdict", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "不画 PASS / FAIL 判定")},
    Option{.name = "--readings", .kind = ValueKind::Text, .value = "V0,V1,...",
           .needs = [] { return translate("sondrix-cli", "--readings 需要 1 到 32 个以逗号分隔的整数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "第 0 页的读数，从通道 0 起；未给出的通道为 0")},
    Option{.name = "--config", .kind = ValueKind::File, .value = "FILE.ini",
           .needs = [] { return translate("sondrix-cli", "--config 需要一个文件名"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "先载入这个配置文件")},
    Option{.name = "--old", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "配置文件为旧的单页格式"),
           .shown = Shown::WithPrevious},
};

// ---- config, page

constexpr Option kOldFormat{.name = "--old", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "配置文件为旧的单页格式")};
// Shared by the --page rows of page write and records rejudge. It must stay without captures,
// because only such a lambda converts to the plain function pointer in Option::needs.
constexpr auto kPageNeeds = [] {
  // Pages count from 0, so the last one is kPageCount - 1. The rows use the same expression as
  // their max, which keeps the message and the check in agreement.
  return Arg(translate("sondrix-cli", "--page 需要 0..%1 之间的页号"), {std::to_string(kPageCount - 1)});
};

// Here --old stands in brackets of its own, since kOldFormat keeps the default Shown::Optional.
// The --old row of kRenderOptions is separate because that one nests under --config.
constexpr std::array kConfigShowOptions{kOldFormat};
// The row for --page leaves min at 0, and Integer bounds are inclusive at both ends. The table
// holds no default value: without --page, ParsedArgs::Integer returns nullopt, and the page 0
// named in the help has to come from the caller.
constexpr std::array kPageWriteOptions{
    kOldFormat,
    Option{.name = "--page", .kind = ValueKind::Integer, .value = "P", .max = kPageCount - 1, .needs = kPageNeeds,
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "写入文件中的第 P 页（默认 0）")},
};

// ---- params, check: several testers at once

constexpr auto kMachinesNeeds = [] {
  // ParseMachineNumbers reports only success or failure, so this one sentence has to name every
  // rule. "3,3" (repeated), "12" (not a single digit) and "1," (empty last part) all end in this
  // text.
  return translate("sondrix-cli", "--machines 需要以逗号分隔、互不相同的机号 0..9");
};

// With distinct set, "0,3,0" is refused at its third part because 0 is already in the list, so one
// tester is never given to two threads. The help of --machines runs over several lines: OptionLine
// strips the leading spaces of the first line only, and the following lines need their own
// four-space indent.
constexpr std::array kParamsWriteOptions{
    Option{.name = "--machines", .kind = ValueKind::Machines, .value = "N,N...", .needs = kMachinesNeeds,
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                     "    同时对所列机号的测试仪执行 All Set，每台一个线程，按机号每台输出一行；\n"
                                     "    每台得到不同的序列号2（号码可能被跳过，绝不重复发放）；任何一台失败时退出码为 1"),
           .distinct = true},
    Option{.name = "--auto-increase", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "序列号2取下一个流水号（Auto Increase）")},
    Option{.name = "--allow-reissue", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "允许再次发放曾发给另一台的序列号")},
};

// This --timeout counts seconds and is unrelated to the program's --timeout in milliseconds; the
// place of the word decides which table reads it. In "--timeout 500 check --timeout 2.5" the first
// limits each answer to 500 ms and the second limits the wait for a verdict to 2.5 s. For a Number
// row min is exclusive and max inclusive, so 0 is refused while 0.5 and 86400 are read.
constexpr std::array kCheckOptions{
    Option{.name = "--timeout", .kind = ValueKind::Number, .value = "SECONDS", .min = 0, .max = 86400,
           .needs = [] { return translate("sondrix-cli", "--timeout 需要一个大于 0 的秒数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "最多等待稳定判定的秒数（默认 10）")},
    Option{.name = "--machines", .kind = ValueKind::Machines, .value = "N,N...", .needs = kMachinesNeeds,
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                     "    同时检查所列机号的测试仪，每台一个线程，按机号每台输出一行“machine N: 判定”；\n"
                                     "    全部 PASS 时退出码为 0；有缺少的测试仪时为 1，否则有运行无法保存或没有稳定判定时为 4，\n"
                                     "    否则有 FAIL 时为 3"),
           .distinct = true},
};

// ---- records

constexpr Option kJson{.name = "--json", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "以 JSON 输出")};
// ReadValue turns the date into local midnight in milliseconds, and a day that does not exist,
// such as 2024-02-30, gets the needs text. CommandHelp lists an option name once per command, from
// the first form that has it, so the help of this row must suit every records form that takes
// --since.
constexpr Option kSince{.name = "--since", .kind = ValueKind::Date, .value = "YYYY-MM-DD",
                        .needs = [] { return translate("sondrix-cli", "--since 需要日期 YYYY-MM-DD"); },
                        .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "只取这一天（本地日期）及以后的运行")};
// Selects recorded runs by station, whereas the program's --station sets the name written into new
// records. Both may appear in one call, as in "--station A records stats --station B", because
// each is read against its own table.
constexpr Option kStationSelected{.name = "--station", .kind = ValueKind::Text, .value = "NAME",
                                  .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个名称"), {"--station"}); },
                                  .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "只取这个工位的运行")};
// It takes the option's name, so it cannot serve as Option::needs itself, which has no parameters.
// Each row wraps it in a small lambda that passes the name; that lambda still needs no capture
// because kFileNeeds is a constant at namespace scope.
constexpr auto kFileNeeds = [](const char* option) { return Arg(translate("sondrix-cli", "%1 需要一个文件名"), {option}); };

// ParseWords refuses only an empty value for the Text rows; it does not compare --verdict with
// PASS, FAIL or NONE. The lower bound of --limit is inclusive: 1 is read, 0 gives the needs text
// alone, and "x" gives the not-a-number text followed by the needs text.
constexpr std::array kRecordsListOptions{
    kSince,
    Option{.name = "--serial", .kind = ValueKind::Text, .value = "S",
           .needs = [] { return translate("sondrix-cli", "--serial 需要一个序列号"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "只取序列号2为 S 的运行")},
    Option{.name = "--code", .kind = ValueKind::Text, .value = "C",
           .needs = [] { return translate("sondrix-cli", "--code 需要一个单元码"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "只取单元码为 C 的运行")},
    Option{.name = "--verdict", .kind = ValueKind::Text, .value = "PASS|FAIL|NONE",
           .needs = [] { return translate("sondrix-cli", "--verdict 需要 PASS、FAIL 或 NONE"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "只取这个判定的运行")},
    Option{.name = "--limit", .kind = ValueKind::Integer, .value = "N", .min = 1, .max = kAnyCount,
           .needs = [] { return translate("sondrix-cli", "--limit 需要一个大于 0 的数字"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "最多列出 N 次运行")},
    kJson,
};
// The run to show is an operand and not an option, so --json may stand before or after RUN_ID.
constexpr std::array kRecordsShowOptions{kJson};
// Unlike the flag of the same name in kReadingsOptions, --csv takes a file name here. "records
// export --csv out.csv" uses out.csv as the value, while "readings --csv out.csv" refuses it as a
// surplus argument, because readings has maxOperands 0.
constexpr std::array kRecordsExportOptions{
    Option{.name = "--csv", .kind = ValueKind::File, .value = "FILE", .needs = [] { return kFileNeeds("--csv"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "写入的 CSV 文件"), .shown = Shown::Required},
    Option{.name = "--long", .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "每个通道一行，而不是每次运行一行")},
};
// Shared by records stats and records report, so a new way of splitting has to work in both. The
// choices appear only in the value name and the texts; ParseWords passes on any word that is not
// empty. The message belongs to the CmdStats translation context, and moving it to another context
// would separate it from its translation.
constexpr Option kSplitBy{.name = "--by", .kind = ValueKind::Text, .value = "machine|station|shift|operator|day",
                          .needs = [] { return translate("CmdStats", "--by 需要 machine、station、shift、operator 或 day"); },
                          .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "按机号、工位、班次、操作员或日期分开统计，并比较各部分的均值")};
// Filters recorded runs by machine number, whereas the program's --machine picks the tester to
// use. The check follows kMachineCount but the message spells out 0..9, so the text has to change
// along with that constant.
constexpr Option kMachineSelected{.name = "--machine", .kind = ValueKind::Integer, .value = "N", .min = 0, .max = kMachineCount - 1,
                                  .needs = [] { return translate("CmdStats", "--machine 需要 0..9 之间的机号"); },
                                  .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "只统计机号 N 的测试仪的运行")};
// The synopsis shows the options in this order. In the help of records, --since and --json were
// already listed by records list, so this form adds lines for --station, --by and --machine only.
constexpr std::array kRecordsStatsOptions{kSince, kStationSelected, kJson, kSplitBy, kMachineSelected};
// Here --line is a flag, while the program's --line carries the URL; a comparison with the line
// server uses both: "--line URL records verify --line". The heads are plain Text, so ParseWords
// does not check their length or their digits.
constexpr std::array kRecordsVerifyOptions{
    Option{.name = "--head", .kind = ValueKind::Text, .value = "HEX",
           .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个链头（64 位十六进制）"), {"--head"}); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "运行的哈希链必须仍到达这个链头（之前 verify 打印的）")},
    Option{.name = "--ledger-head", .kind = ValueKind::Text, .value = "HEX",
           .needs = [] { return Arg(translate("sondrix-cli", "%1 需要一个链头（64 位十六进制）"), {"--ledger-head"}); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "序列号账本的哈希链必须仍到达这个链头")},
    Option{.name = "--line",
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "不查哈希链，而是把记录中的运行与线服务器（程序选项 --line）上本工位的运行逐项比较")},
};
// ParseWords takes the next word as the value whatever it looks like, so "--channel -5" is read as
// the number -5 and refused as out of range, not as an unknown option. Leaving the option out is
// not an error there; ParsedArgs::Integer then returns nullopt.
constexpr Option kChannel{.name = "--channel", .kind = ValueKind::Integer, .value = "N", .max = kPageChannels - 1,
                          .needs = [] { return translate("sondrix-cli", "--channel 需要 0..31 之间的通道号"); },
                          .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "画这个通道的读数"), .shown = Shown::Required};
// Common to both plot forms. The File kind tests only that the name is not empty; whether the file
// can be written is not known at this stage.
constexpr Option kPictureOut{.name = "--out", .kind = ValueKind::File, .value = "FILE.png",
                             .needs = [] { return kFileNeeds("--out"); },
                             .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "写入的 PNG 文件"), .shown = Shown::Required};
// The two required rows come first so that the synopsis opens with "--channel N --out FILE.png"
// and the bracketed options follow. A limit set may be given by the start of its ID, so it is
// plain Text with no check of its form.
constexpr std::array kPlotChannelOptions{
    kChannel, kPictureOut,
    Option{.name = "--limits", .kind = ValueKind::Text, .value = "ID",
           .needs = [] { return translate("sondrix-cli", "--limits 需要一个限值组编号"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "限值组编号或其开头（默认为最新运行的限值组）")},
    kSince, kStationSelected,
};
// Leaving out --per adds nothing to ParsedArgs; ParsedArgs::Text then returns the fallback its
// caller passes, which is where the default hour has to come from.
constexpr std::array kPlotYieldOptions{
    kPictureOut, kSince, kStationSelected,
    Option{.name = "--per", .kind = ValueKind::Text, .value = "hour|shift",
           .needs = [] { return translate("CmdStats", "--per 需要 hour 或 shift"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "每小时（默认）或每班次一个点（班次从 08:00、20:00 开始）")},
};
// Takes the same filters and split as records stats through the same rows, so a report can be
// narrowed to the runs whose statistics were printed.
constexpr std::array kReportOptions{
    Option{.name = "--pdf", .kind = ValueKind::File, .value = "FILE.pdf", .needs = [] { return kFileNeeds("--pdf"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "写入的批次报告（PDF）"), .shown = Shown::Required},
    kSince, kStationSelected, kSplitBy, kMachineSelected,
};
// As --config is shown without brackets, the ordinary kOldFormat row is enough for the synopsis to
// read "--config FILE.ini [--old] [--page P]". The --page row differs from the one in
// kPageWriteOptions only in its help: the page is read for its limits here and written to the
// tester there.
constexpr std::array kRejudgeOptions{
    Option{.name = "--config", .kind = ValueKind::File, .value = "FILE.ini", .needs = [] { return kFileNeeds("--config"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "用这个配置文件中的限值重新判定"), .shown = Shown::Required},
    kOldFormat,
    Option{.name = "--page", .kind = ValueKind::Integer, .value = "P", .max = kPageCount - 1, .needs = kPageNeeds,
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "取配置文件中第 P 页的限值（默认 0）")},
    kJson, kSince, kStationSelected,
};
// The lower bounds of the Number rows are exclusive: --coverage 50 is refused and 50.1 is read,
// and --k 0 is refused because mean ± 0 would leave limits of no width. Coverage and confidence
// stop short of 100, where a normal tolerance interval has no finite width. The Integer row
// --min-n includes its minimum of 2, the fewest readings that show any spread, and its maximum
// still fits in an int.
constexpr std::array kSuggestOptions{
    Option{.name = "--coverage", .kind = ValueKind::Number, .value = "PCT", .min = 50, .max = 99.9999,
           .needs = [] { return translate("CmdWhatIf", "--coverage 需要 50 以上、99.9999 以下的百分数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "容差区间至少覆盖过程的百分比（默认 99.99）")},
    Option{.name = "--confidence", .kind = ValueKind::Number, .value = "PCT", .min = 50, .max = 99.99,
           .needs = [] { return translate("CmdWhatIf", "--confidence 需要 50 以上、99.99 以下的百分数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "覆盖成立的置信度百分比（默认 95）")},
    Option{.name = "--min-n", .kind = ValueKind::Integer, .value = "N", .min = 2, .max = 1000000000,
           .needs = [] { return translate("CmdWhatIf", "--min-n 需要 2 以上的整数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "少于 N 个读数的通道不建议限值（默认 30）")},
    Option{.name = "--allow-wider",
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "允许放宽限值（每个放宽都会列出）")},
    Option{.name = "--k", .kind = ValueKind::Number, .value = "K", .min = 0, .max = 100,
           .needs = [] { return translate("CmdWhatIf", "--k 需要 0 以上、100 以下的数"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "限值为均值 ± K × 总体σ，代替容差系数")},
    Option{.name = "--config-out", .kind = ValueKind::File, .value = "FILE.ini",
           .needs = [] { return kFileNeeds("--config-out"); },
           .help = QT_TRANSLATE_NOOP("sondrix-cli-help", "把建议的限值写成单页配置文件")},
    kJson, kSince, kStationSelected,
};

// Every command's forms, in the order the help lists them.
constexpr const char* kRecordsExplained = QT_TRANSLATE_NOOP(
    "sondrix-cli-help", "    记录文件（--records）中的运行，最新的在前；--since 为本地日期；时间为 UTC");
// Replaces the usual "sondrix-cli [OPTIONS]" in synopses to show that these forms need the server,
// as in "sondrix-cli --line URL line bind STATION LOGIN". It is display text only and makes
// nothing required. The URL precedes the command because --line is a program option.
constexpr const char* kLineLead = "sondrix-cli --line URL";

// Forms of one command must stay next to each other. ProgramHelp compares the first word of a row
// only with that of the row before, and CommandHelp prints all forms of the command at once, so a
// records row placed after check would print the whole records help twice. The operands text is
// for the synopsis alone; a form read by ParseWords also needs maxOperands, or its first operand
// is refused as surplus.
const std::array kActions{
    Action{.words = "list"},
    Action{.words = "get", .operands = "NAME", .maxOperands = 1},
    // set reads no options: a value it writes may begin with "--".
    Action{.words = "set", .operands = "NAME VALUE..."},
    Action{.words = "readings", .options = kReadingsOptions},
    Action{.words = "config show", .operands = "FILE", .maxOperands = 1, .options = kConfigShowOptions,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    以 JSON 打印载入 FILE 得到的网格尺寸和各页（--old：旧的单页格式，\n"
                                        "    不改动网格：cols 和 rows 为 null）；文件被拒绝时退出码为 1")},
    Action{.words = "page write", .operands = "FILE", .maxOperands = 1, .options = kPageWriteOptions,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    载入 FILE，把其中第 P 页（默认 0）写入测试仪，\n"
                                        "    与窗口写入当前页的做法相同")},
    Action{.words = "params read", .operands = "FILE", .maxOperands = 1,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    从测试仪 GET 全部参数，写入 FILE 的 [PARAMETER] 节（其他行保留）")},
    Action{.words = "params write", .operands = "FILE", .maxOperands = 1, .options = kParamsWriteOptions,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    按 FILE 的 [PARAMETER] 执行 All Set（十四个键缺一不可）；带 --auto-increase 时，\n"
                                        "    序列号2取下一个流水号，并在发送前存入 FILE\n"
                                        "    该号码由线服务器（--line）发放，没有线服务器时由记录文件（--records）发放；\n"
                                        "    曾发给另一台的号码会被拒绝，除非带 --allow-reissue；被拒绝或无法连接时不发送任何内容")},
    Action{.words = "params stamp", .operands = "FILE", .maxOperands = 1,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    把今天的日期写入 FILE 的序列号2（GET_SERIAL_2）；不需要测试仪\n"
                                        "    失败的步骤会在标准错误上写明，退出码为 1；FILE 保持原样，\n"
                                        "    只是带 --auto-increase 发送过的序列号会留在其中。同一时间只有一个程序\n"
                                        "    处理 FILE：另一个最多等待 10 秒")},
    Action{.words = "render", .options = kRenderOptions},
    Action{.words = "records list", .options = kRecordsListOptions},
    Action{.words = "records show", .operands = "RUN_ID", .maxOperands = 1, .options = kRecordsShowOptions},
    Action{.words = "records export", .options = kRecordsExportOptions},
    Action{.words = "records stats", .options = kRecordsStatsOptions},
    Action{.words = "records plot histogram|imr", .options = kPlotChannelOptions},
    Action{.words = "records plot yield", .options = kPlotYieldOptions},
    Action{.words = "records report", .options = kReportOptions},
    Action{.words = "records rejudge", .options = kRejudgeOptions},
    Action{.words = "records suggest-limits", .options = kSuggestOptions, .explain = kRecordsExplained},
    Action{.words = "records verify", .options = kRecordsVerifyOptions,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    先做 SQLite 的 integrity_check，再检查每次运行的 SHA-256 哈希链（连同统计数据）、\n"
                                        "    不属于任何运行的行和序列号账本的哈希链，并打印两条链的链头以便另存；\n"
                                        "    全部完好时退出码为 0，否则为 1 并指出第一处不符；给出 --head 时链必须仍到达该链头")},
    Action{.words = "records sync",
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help", "    上传等待线服务器接收的运行；只有不再有运行等待时退出码才为 0"),
           .lead = "sondrix-cli [OPTIONS] --line URL"},
    Action{.words = "check", .options = kCheckOptions,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    读取测试仪的页面及其实时读数，直到判定稳定（默认超时 10 秒），\n"
                                        "    并记录这次运行；退出码 0 为 PASS，3 为 FAIL，4 为没有稳定的判定或运行无法保存，1 为没有测试仪")},
    Action{.words = "line init",
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    由线的管理员运行一次（程序更新后再运行一次）：建立线服务器的表、函数和工位组\n"
                                        "    sondrix_station；URL 中的用户成为其所有者。工位以各自的用户登录（sondrix_station 的成员）"),
           .lead = kLineLead},
    Action{.words = "line bind", .operands = "STATION LOGIN", .maxOperands = 2,
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    由线的管理员运行：工位名称 STATION 从此属于登录用户 LOGIN（sondrix_station 的成员）；\n"
                                        "    线服务器只接受该用户以此名称上传的运行。再次绑定即改属另一个用户"),
           .lead = kLineLead},
    Action{.words = "line verify",
           .explain = QT_TRANSLATE_NOOP("sondrix-cli-help",
                                        "    重新计算线服务器上每次运行的哈希，逐个工位检查哈希链；全部完好时退出码为 0，\n"
                                        "    否则为 1，并指出第一个不符的工位和运行"),
           .lead = kLineLead},
};

// The empty words mark the part before the command: ParseWords tests them to report an unknown
// option instead of a surplus argument. The row stays out of kActions, so the help does not list
// it as a command.
const Action kProgram{.words = "", .options = kProgramOptions, .lead = "sondrix-cli"};

}  // namespace

// LanguageWords scans with the same rows that later read the program's options, so both agree on
// which words are values; in "--station --lang" the second word is the station's name in either
// pass.
const Action& ProgramAction() { return kProgram; }

// The span is a view of kActions and stays valid for the whole run. Its order is the order of the
// help.
std::span<const Action> AllActions() { return kActions; }

// The whole text must match, with single spaces between the words. "records" alone finds nothing,
// and the histogram form is found only by its row's literal words "records plot histogram|imr",
// not by "records plot histogram".
const Action& FindAction(std::string_view words) {
  // No two rows have the same words, so their order does not affect which one is found.
  for (const Action& a : kActions)
    if (a.words == words) return a;
  // An unmatched name yields the program's own row, recognisable by its empty words, so the
  // reference is always valid. A mistyped name in a caller therefore does not crash; it shows up
  // as the command accepting the program's options and refusing its own.
  return kProgram;
}

}  // namespace sondrix::cli

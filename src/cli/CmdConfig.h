#pragma once
// sondrix-cli's configuration-file commands: `config show` (no tester needed) and `page write`.
// Registered in the AllCommands() table as {"config", kConfigUsage, RunConfig} and
// {"page", kPageUsage, RunPage}.
#include <QtGlobal>

#include "Commands.h"

namespace sondrix::cli {

inline constexpr const char* kConfigUsage =
    "sondrix-cli [OPTIONS] config show FILE [--old]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    以 JSON 打印载入 FILE 得到的网格尺寸和各页（--old：旧的单页格式，\n"
                      "    不改动网格：cols 和 rows 为 null）；文件被拒绝时退出码为 1");
inline constexpr const char* kPageUsage =
    "sondrix-cli [OPTIONS] page write FILE [--old] [--page P]\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    载入 FILE，把其中第 P 页（默认 0）写入测试仪，\n"
                      "    与窗口写入当前页的做法相同");

int RunConfig(CliContext& ctx, const Args& args);
int RunPage(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli

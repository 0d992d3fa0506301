#pragma once
// `sondrix-cli --line URL line init`: the line's administrator sets up (or brings up to date) the
// line server's schema, its functions and the station group role. `line verify`: checks every
// station's hash chain of runs on the server. Registered in the AllCommands()
// table as {"line", kLineUsage, RunLine}.
#include <QtGlobal>

#include "Commands.h"

namespace sondrix::cli {

inline constexpr const char* kLineUsage =
    "sondrix-cli --line URL line init\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    由线的管理员运行一次（程序更新后再运行一次）：建立线服务器的表、函数和工位组\n"
                      "    sondrix_station；URL 中的用户成为其所有者。工位以各自的用户登录（sondrix_station 的成员）")
    "\nsondrix-cli --line URL line verify\n"
    QT_TRANSLATE_NOOP("sondrix-cli-help",
                      "    重新计算线服务器上每次运行的哈希，逐个工位检查哈希链；全部完好时退出码为 0，\n"
                      "    否则为 1，并指出第一个不符的工位和运行");

int RunLine(CliContext& ctx, const Args& args);

}  // namespace sondrix::cli

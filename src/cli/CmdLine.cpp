#include "CmdLine.h"

#include <ostream>

#include "LineServer.h"
#include "Tr.h"

namespace sondrix::cli {

namespace {

int LineUsage(CliContext& ctx, const std::string& problem) { return UsageError(ctx, "line", problem); }

int InitLine(CliContext& ctx, const Args& args) {
  if (ParsedArgs given; !ParseArgsOf(ctx, "line init", args, 1, given)) return kExitUsage;
  if (!ctx.Options().line)
    return LineUsage(ctx, translate("sondrix-cli", "line init 需要线服务器（--line URL 或 SONDRIX_LINE）"));
  records::LineServer server(*ctx.Options().line);
  const records::LineStatus status = server.Init();
  if (!status.Ok()) {
    ctx.Err() << "sondrix-cli: line init: " << status.message << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "线服务器 %1 已就绪（数据库结构版本 %2）；工位以 sondrix_station 组成员的身份登录"),
                   {ctx.Options().line->Display(), std::to_string(records::LineSchemaVersion())})
            << '\n';
  return kExitOk;
}

// Exit 0 when every station's chain holds, 1 naming the first run that does not (or when the
// server could not be asked).
int VerifyLineChains(CliContext& ctx, const Args& args) {
  if (ParsedArgs given; !ParseArgsOf(ctx, "line verify", args, 1, given)) return kExitUsage;
  if (!ctx.Options().line)
    return LineUsage(ctx, translate("sondrix-cli", "line verify 需要线服务器（--line URL 或 SONDRIX_LINE）"));
  records::LineServer server(*ctx.Options().line);
  records::LineChainCheck check;
  const records::LineStatus status = server.VerifyChains(&check);
  if (!status.Ok()) {
    ctx.Err() << "sondrix-cli: line verify: " << status.message << '\n';
    return kExitNoTester;
  }
  if (!check.Holds()) {
    ctx.Out() << Arg(translate("sondrix-cli", "工位 %1 的哈希链在运行 %2 处不符：%3"),
                     {check.brokenStation, check.brokenRun, check.why})
              << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "%1 个工位、%2 次运行的哈希链完好"),
                   {std::to_string(check.stations), std::to_string(check.runs)})
            << '\n';
  return kExitOk;
}

}  // namespace

int RunLine(CliContext& ctx, const Args& args) {
  if (!args.empty() && args[0] == "init") return InitLine(ctx, args);
  if (!args.empty() && args[0] == "verify") return VerifyLineChains(ctx, args);
  return LineUsage(ctx, translate("sondrix-cli", "line 需要 init 或 verify"));
}

}  // namespace sondrix::cli

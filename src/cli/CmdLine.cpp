#include "CmdLine.h"

#include <ostream>

#include "LineServer.h"
#include "Tr.h"

namespace sondrix::cli {

namespace {

int Usage(CliContext& ctx, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << ShownUsage(kLineUsage) << '\n';
  return kExitUsage;
}

}  // namespace

int RunLine(CliContext& ctx, const Args& args) {
  if (args.empty() || args[0] != "init")
    return Usage(ctx, translate("sondrix-cli", "line 需要 init"));
  if (args.size() != 1) return Usage(ctx, Arg(translate("sondrix-cli", "line init：多余的参数 %1"), {args[1]}));
  if (!ctx.Options().line)
    return Usage(ctx, translate("sondrix-cli", "line init 需要线服务器（--line URL 或 SONDRIX_LINE）"));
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

}  // namespace sondrix::cli

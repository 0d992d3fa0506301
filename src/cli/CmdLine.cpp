/*
 * Carries out the commands that deal with the line server; no tester is connected here. RunLine
 * picks a sub-command by its first word, and each sub-command builds its own LineServer from the
 * program's options. VerifyRecordWithLine instead uses the context's server and compares the local
 * record with what the line holds. Findings go to the standard output and failures to the error
 * output, while kExitNoTester serves as the exit code for both a failure and a mismatch.
 */
#include "CmdLine.h"

#include <ostream>
#include <set>

#include "CmdRecords.h"
#include "LineCompare.h"
#include "LineServer.h"
#include "RecordStore.h"
#include "RunEvents.h"
#include "Tr.h"

namespace sondrix::cli {

namespace {

// Ties the message to `line` as a whole, whichever sub-command failed, and hands back the exit
// code so that a caller can return it directly.
int LineUsage(CliContext& ctx, const std::string& problem) { return UsageError(ctx, "line", problem); }

int InitLine(CliContext& ctx, const Args& args) {
  // The 1 skips the sub-command word, which is still args[0]. Nothing parsed is used afterwards:
  // the call is there to refuse words that do not fit, and it has already reported them when it
  // returns false.
  if (ParsedArgs given; !ParseArgsOf(ctx, "line init", args, 1, given)) return kExitUsage;
  // Must come before the server is built, since the option is dereferenced there.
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

// The administrator binds a station name to a login; the server refuses it to anyone else.
int BindStation(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "line bind", args, 1, given)) return kExitUsage;
  if (!ctx.Options().line)
    return LineUsage(ctx, translate("sondrix-cli", "line bind 需要线服务器（--line URL 或 SONDRIX_LINE）"));
  // Guards the two indexed reads below. For `line bind ST1 user1` the word `bind` is skipped,
  // which leaves the two operands ST1 and user1.
  if (given.operands.size() != 2)
    return LineUsage(ctx, translate("sondrix-cli", "line bind 需要工位名称和登录用户：line bind STATION LOGIN"));
  const std::string& station = given.operands[0];
  const std::string& login = given.operands[1];
  records::LineServer server(*ctx.Options().line);
  const records::LineStatus status = server.BindStation(station, login);
  if (!status.Ok()) {
    ctx.Err() << "sondrix-cli: line bind: " << status.message << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "工位 %1 已绑定到登录用户 %2：线服务器只接受该用户以此名称上传的运行"),
                   {station, login})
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
  // An Ok status only means that the server could be asked; whether the chains hold is in `check`.
  // A broken chain is a finding, so it goes to the standard output.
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

int VerifyRecordWithLine(CliContext& ctx) {
  records::LineServer* line = ctx.Line();
  if (!line)
    return UsageError(ctx, "records", translate("sondrix-cli", "records verify --line 需要线服务器（--line URL 或 SONDRIX_LINE）"));
  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  records::RunQuery query;
  query.order = records::RunQuery::Order::OldestFirst;
  query.withEvents = true;
  const std::optional<std::vector<records::Run>> local = store.Runs(query, error);
  // Read only when the runs were, so `error` still holds the first failure's message and one test
  // below covers both reads.
  const std::optional<std::vector<std::string>> outbox = local ? store.LineOutbox(0, error) : std::nullopt;
  if (!local || !outbox) {
    ctx.Err() << "sondrix-cli: records verify: " << error << '\n';
    return kExitNoTester;
  }
  // This station's runs on the line: those under its own name and under every name its record holds.
  std::set<std::string> names{ctx.Options().station.empty() ? records::DefaultStation() : ctx.Options().station};
  // The set drops repeats: station A with runs under A, B and B asks for A and B once each. It
  // starts with this station's name, so even an empty record asks the line for that station's
  // runs.
  for (const records::Run& run : *local) names.insert(run.station);
  const std::vector<std::string> stations(names.begin(), names.end());
  // And every run of the record by its id, wherever the line files it.
  std::vector<std::string> ids;
  for (const records::Run& run : *local) ids.push_back(run.runId);
  std::vector<records::Run> onLine;
  if (const records::LineStatus status = line->FetchRuns(stations, ids, &onLine); !status.Ok()) {
    ctx.Err() << "sondrix-cli: records verify: " << status.message << '\n';
    return kExitNoTester;
  }
  // The outbox goes in as well, so that runs still waiting for upload can be counted apart from
  // those compared.
  const records::LineComparison result =
      records::CompareRecordWithLine(*local, std::set<std::string>(outbox->begin(), outbox->end()), onLine);
  if (!result.Agrees()) {
    ctx.Out() << Arg(translate("sondrix-cli", "记录与线服务器 %1 不符：%2"), {line->Url().Display(), result.difference})
              << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "记录与线服务器 %1 相符：%2 次运行内容相同，%3 次运行仍在等待上传"),
                   {line->Url().Display(), std::to_string(result.compared), std::to_string(result.waiting)})
            << '\n';
  return kExitOk;
}

// The sub-commands get `args` whole, including their own word. No word at all and an unknown word
// both end in the same usage error.
int RunLine(CliContext& ctx, const Args& args) {
  if (!args.empty() && args[0] == "init") return InitLine(ctx, args);
  if (!args.empty() && args[0] == "bind") return BindStation(ctx, args);
  if (!args.empty() && args[0] == "verify") return VerifyLineChains(ctx, args);
  return LineUsage(ctx, translate("sondrix-cli", "line 需要 init、bind 或 verify"));
}

}  // namespace sondrix::cli

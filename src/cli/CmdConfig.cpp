#include "CmdConfig.h"

#include <ostream>
#include <string_view>

#include "ConfigFile.h"
#include "CmdRecords.h"
#include "ConfigJson.h"
#include "PageTransfer.h"
#include "RunEvents.h"
#include "Printable.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

struct FileArgs {
  std::string file;
  bool old = false;
  int page = 0;
};

// Words after the sub-command `words` ("config show"): FILE, --old and (page write) --page P, in any
// order. False when they do not fit; that has been said.
bool ParseFileArgs(CliContext& ctx, std::string_view words, const Args& args, FileArgs& out) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, words, args, 1, given)) return false;
  if (given.operands.empty()) {
    UsageError(ctx, words.substr(0, words.find(' ')), translate("sondrix-cli", "没有给出 FILE"));
    return false;
  }
  out.file = given.operands.front();
  out.old = given.Has("--old");
  out.page = given.Integer("--page").value_or(0);
  return true;
}

// Loads into a table as the program holds it at start, so pages the file does not read keep their
// defaults, as they would in the window.
ConfigLoadResult Load(const FileArgs& a, PageTableType& table) {
  ApplyPageDefaults(table);
  return a.old ? ReadOldConfigFile(a.file, table) : ReadConfigFile(a.file, table);
}

}  // namespace

int RunConfig(CliContext& ctx, const Args& args) {
  if (args.empty() || args[0] != "show") return UsageError(ctx, "config", translate("sondrix-cli", "config 需要子命令 show"));
  FileArgs a;
  if (!ParseFileArgs(ctx, "config show", args, a)) return kExitUsage;
  PageTableType table{};
  const ConfigLoadResult r = Load(a, table);
  if (!r.loaded) {
    ctx.Err() << r.message << '\n';
    return kExitNoTester;
  }
  ctx.Out() << ConfigLoadJson(r, table, a.old);
  return kExitOk;
}

int RunPage(CliContext& ctx, const Args& args) {
  if (args.empty() || args[0] != "write") return UsageError(ctx, "page", translate("sondrix-cli", "page 需要子命令 write"));
  FileArgs a;
  if (!ParseFileArgs(ctx, "page write", args, a)) return kExitUsage;
  PageTableType table{};
  const ConfigLoadResult r = Load(a, table);
  if (!r.loaded) {
    ctx.Err() << r.message << '\n';
    return kExitNoTester;
  }
  // Only a page the file gave is sent; a default page in the tester's place would look loaded.
  bool read = false;
  for (int p : r.pages) read = read || p == a.page;
  if (!read) {
    const std::string page = std::to_string(a.page);
    ctx.Err() << "sondrix-cli: "
              << (r.pages.empty()
                      ? Arg(translate("sondrix-cli", "%1 中没有第 %2 页（它一页也没有给出）"), {Printable(a.file), page})
                      : Arg(translate("sondrix-cli", "%1 中没有第 %2 页（它只给出第 0..%3 页）"),
                            {Printable(a.file), page, std::to_string(r.pages.back())}))
              << '\n';
    return kExitNoTester;
  }
  hiddata_ex* link = ctx.Connect();
  if (!link) return kExitNoTester;
  CliRunRecorder recorder(ctx, *link);
  recorder.Event(records::ConfigLoadedEvent(a.file, true, records::NowUtcMs()));
  const bool written = WriteCurrentPage(*link, table[static_cast<std::size_t>(a.page)]);
  recorder.Event(records::PageWrittenEvent(a.page, table[static_cast<std::size_t>(a.page)], written, records::NowUtcMs()));
  recorder.Finish();
  if (!written) {
    ctx.Err() << "sondrix-cli: "
              << Arg(translate("sondrix-cli", "机号 %1 的测试仪没有接受第 %2 页"),
                     {std::to_string(ctx.Options().machine), std::to_string(a.page)})
              << '\n';
    return kExitNoTester;
  }
  ctx.Out() << Arg(translate("sondrix-cli", "%2 的第 %1 页已写入机号 %3"),
                   {std::to_string(a.page), Printable(a.file), std::to_string(ctx.Options().machine)})
            << '\n';
  return kExitOk;
}

}  // namespace sondrix::cli

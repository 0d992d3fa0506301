#include "CmdConfig.h"

#include <charconv>
#include <ostream>
#include <string_view>

#include "ConfigFile.h"
#include "CmdRecords.h"
#include "ConfigJson.h"
#include "PageTransfer.h"
#include "RunEvents.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

struct FileArgs {
  std::string file;
  bool old = false;
  int page = 0;
};

// Words after the sub-command: FILE, --old and (when pageAllowed) --page P, in any order.
bool ParseFileArgs(const Args& args, bool pageAllowed, FileArgs& out, std::string& problem) {
  bool haveFile = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--old") {
      out.old = true;
    } else if (pageAllowed && w == "--page") {
      if (i + 1 >= args.size()) {
        problem = translate("sondrix-cli", "--page 需要一个页号");
        return false;
      }
      const std::string& v = args[++i];
      const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out.page);
      if (ec != std::errc() || ptr != v.data() + v.size() || out.page < 0 || out.page >= kPageCount) {
        problem = Arg(translate("sondrix-cli", "--page 需要 0..%1 之间的页号"), {std::to_string(kPageCount - 1)});
        return false;
      }
    } else if (w.rfind("--", 0) == 0 || haveFile) {
      problem = Arg(translate("sondrix-cli", "多余的参数 %1"), {w});
      return false;
    } else {
      out.file = w;
      haveFile = true;
    }
  }
  if (!haveFile) problem = translate("sondrix-cli", "没有给出 FILE");
  return haveFile;
}

int Usage(CliContext& ctx, const char* usage, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << ShownUsage(usage) << '\n';
  return kExitUsage;
}

// Loads into a table as the program holds it at start, so pages the file does not read keep their
// defaults, as they would in the window.
ConfigLoadResult Load(const FileArgs& a, PageTableType& table) {
  ApplyPageDefaults(table);
  return a.old ? ReadOldConfigFile(a.file, table) : ReadConfigFile(a.file, table);
}

}  // namespace

int RunConfig(CliContext& ctx, const Args& args) {
  if (args.empty() || args[0] != "show") return Usage(ctx, kConfigUsage, translate("sondrix-cli", "config 需要子命令 show"));
  FileArgs a;
  std::string problem;
  if (!ParseFileArgs(args, false, a, problem)) return Usage(ctx, kConfigUsage, problem);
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
  if (args.empty() || args[0] != "write") return Usage(ctx, kPageUsage, translate("sondrix-cli", "page 需要子命令 write"));
  FileArgs a;
  std::string problem;
  if (!ParseFileArgs(args, true, a, problem)) return Usage(ctx, kPageUsage, problem);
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
                      ? Arg(translate("sondrix-cli", "%1 中没有第 %2 页（它一页也没有给出）"), {a.file, page})
                      : Arg(translate("sondrix-cli", "%1 中没有第 %2 页（它只给出第 0..%3 页）"),
                            {a.file, page, std::to_string(r.pages.back())}))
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
                   {std::to_string(a.page), a.file, std::to_string(ctx.Options().machine)})
            << '\n';
  return kExitOk;
}

}  // namespace sondrix::cli

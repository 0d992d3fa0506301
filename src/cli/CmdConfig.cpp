#include "CmdConfig.h"

#include <charconv>
#include <ostream>
#include <string_view>

#include "ConfigFile.h"
#include "CmdRecords.h"
#include "ConfigJson.h"
#include "PageTransfer.h"
#include "RunEvents.h"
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
        problem = "--page needs a page number";
        return false;
      }
      const std::string& v = args[++i];
      const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out.page);
      if (ec != std::errc() || ptr != v.data() + v.size() || out.page < 0 || out.page >= kPageCount) {
        problem = "--page needs a page number 0.." + std::to_string(kPageCount - 1);
        return false;
      }
    } else if (w.rfind("--", 0) == 0 || haveFile) {
      problem = "unexpected " + w;
      return false;
    } else {
      out.file = w;
      haveFile = true;
    }
  }
  if (!haveFile) problem = "no FILE given";
  return haveFile;
}

int Usage(CliContext& ctx, const char* usage, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << usage << '\n';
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
  if (args.empty() || args[0] != "show") return Usage(ctx, kConfigUsage, "config needs the sub-command show");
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
  if (args.empty() || args[0] != "write") return Usage(ctx, kPageUsage, "page needs the sub-command write");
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
    ctx.Err() << "sondrix-cli: " << a.file << " gives no page " << a.page << " (it gives "
              << (r.pages.empty() ? std::string("none") : "pages 0.." + std::to_string(r.pages.back())) << ")\n";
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
    ctx.Err() << "sondrix-cli: the tester of machine " << ctx.Options().machine << " did not take page " << a.page
              << '\n';
    return kExitNoTester;
  }
  ctx.Out() << "page " << a.page << " of " << a.file << " written to machine " << ctx.Options().machine << '\n';
  return kExitOk;
}

}  // namespace sondrix::cli

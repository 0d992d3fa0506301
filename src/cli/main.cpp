// sondrix-cli: the tester's functions without windows, for scripted production use.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "BackendChoice.h"
#include "CliContext.h"
#include "Commands.h"
#include "RunEvents.h"
#include "Tr.h"
#include "Translations.h"
#include "LineUpload.h"
#include "hiddata.h"

using namespace sondrix::cli;
using sondrix::Arg;
using sondrix::translate;

namespace {

void PrintUsage(std::ostream& os) {
  os << "usage: sondrix-cli [--machine N] [--simulate[=M,M...]] [--sim-state FILE] [--trace FILE|-]"
        "\n       [--records FILE|none] [--station NAME] [--operator NAME] [--timeout MS]"
        "\n       [--line postgresql://USER@HOST:PORT/DB|none] [--line-timeout SECONDS] [--lang en|zh] COMMAND ...\n"
        "       sondrix-cli --help | --version\n\n"
     << translate("sondrix-cli", "命令：") << '\n';
  for (const Command& c : AllCommands()) os << ShownUsage(c.usage) << '\n';
}

bool ParseInt(std::string_view text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace

int main(int argc, char** argv) {
  // --lang is taken out before the options below are read; the list names every one of them that takes
  // a value. No Qt dialog here, so no Qt texts.
  const auto translations = sondrix::StartLanguage(
      "sondrix-cli", argc, argv,
      {"--machine", "--sim-state", "--trace", "--records", "--station", "--operator", "--timeout", "--line",
       "--line-timeout"},
      sondrix::LangScan::LeadingOptions, sondrix::Translations::QtTexts::Without);
  if (!translations) return kExitUsage;
  std::vector<std::string> words(argv + 1, argv + argc);
  GlobalOptions options;
  options.simMachines = {0};
  options.records = sondrix::records::DefaultRecordsPath();
  std::size_t i = 0;
  std::optional<std::string> lineText;
  std::optional<std::string> lineTimeoutText;
  bool simStateGiven = false;
  auto usageError = [](const std::string& what) {
    std::cerr << "sondrix-cli: " << what << "\n";
    PrintUsage(std::cerr);
    return kExitUsage;
  };
  for (; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto needValue = [&](const char* name) -> const std::string* {
      if (i + 1 >= words.size()) return nullptr;
      (void)name;
      return &words[++i];
    };
    if (w == "--help" || w == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    } else if (w == "--version") {
      std::cout << "sondrix-cli " << SONDRIX_VERSION << '\n';
      return kExitOk;
    } else if (w == "--machine") {
      const std::string* v = needValue("--machine");
      if (!v || !ParseInt(*v, options.machine) || options.machine < 0 || options.machine > 9)
        return usageError(translate("sondrix-cli", "--machine 需要 0..9 之间的机号"));
    } else if (w == "--simulate") {
      options.simulate = true;
    } else if (w.rfind("--simulate=", 0) == 0) {
      options.simulate = true;
      if (!sondrix::ParseSimulatedMachines(std::string_view(w).substr(11), options.simMachines))
        return usageError(translate("sondrix-cli", "--simulate= 需要以逗号分隔的机号 0..9"));
    } else if (w == "--sim-state") {
      const std::string* v = needValue("--sim-state");
      if (!v) return usageError(translate("sondrix-cli", "--sim-state 需要一个文件"));
      options.simState = *v;
      simStateGiven = true;
    } else if (w == "--trace") {
      const std::string* v = needValue("--trace");
      if (!v) return usageError(translate("sondrix-cli", "--trace 需要一个文件或 -"));
      options.trace = *v;
    } else if (w == "--line") {
      const std::string* v = needValue("--line");
      if (!v) return usageError(translate("sondrix-cli", "--line 需要一个 URL（postgresql://USER@HOST:PORT/DB）或 none"));
      lineText = *v;
    } else if (w == "--line-timeout") {
      const std::string* v = needValue("--line-timeout");
      if (!v) return usageError(translate("sondrix-cli", "--line-timeout 需要 0.1..600 之间的秒数"));
      lineTimeoutText = *v;
    } else if (w == "--timeout") {
      const std::string* v = needValue("--timeout");
      if (!v || !ParseInt(*v, options.timeoutMs) || options.timeoutMs < sondrix::kMinTimeoutMs ||
          options.timeoutMs > sondrix::kMaxTimeoutMs)
        return usageError(translate("sondrix-cli", "--timeout 需要 50..10000 之间的毫秒数"));
    } else if (w == "--records") {
      const std::string* v = needValue("--records");
      if (!v || v->empty()) return usageError(translate("sondrix-cli", "--records 需要一个文件或 none"));
      options.records = *v == "none" ? std::string() : *v;
    } else if (w == "--station" || w == "--operator") {
      const std::string* v = needValue(w.c_str());
      if (!v || v->empty()) return usageError(Arg(translate("sondrix-cli", "%1 需要一个名称"), {w}));
      (w == "--station" ? options.station : options.operatorName) = *v;
    } else if (w.rfind("--", 0) == 0) {
      return usageError(Arg(translate("sondrix-cli", "未知选项 %1"), {w}));
    } else {
      break;
    }
  }
  // The state file belongs to the simulated testers; without them it would be ignored unseen.
  if (simStateGiven && !options.simulate) return usageError(translate("sondrix-cli", "--sim-state 须与 --simulate 一起使用"));
  if (i >= words.size()) return usageError(translate("sondrix-cli", "没有给出命令"));
  // Refused outright, whatever the command: a password here is in the process list already.
  sondrix::records::LineChoice line = sondrix::records::ChooseLineUrl(lineText, std::getenv("SONDRIX_LINE"));
  if (!line.error.empty()) {
    std::cerr << "sondrix-cli: " << line.error << '\n';
    return kExitUsage;
  }
  options.line = std::move(line.url);
  std::string timeoutError;
  const std::optional<int> lineTimeout =
      sondrix::records::ChooseLineTimeout(lineTimeoutText, std::getenv("SONDRIX_LINE_TIMEOUT"), &timeoutError);
  if (!lineTimeout) return usageError(timeoutError);
  if (options.line) options.line->timeoutMs = *lineTimeout;

  const std::string name = words[i];
  const Args args(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
  for (const Command& c : AllCommands()) {
    if (name == c.name) {
      int status = kExitUsage;
      {
        CliContext ctx(options, std::cout, std::cerr);
        status = ctx.Finish(c.run(ctx, args));
      }
      // An upload to the line left running past its bound (a locked table, a silent network) is
      // not waited for: its runs stay in the record's outbox, as the command has said. Everything
      // of ours is written and closed by now; the thread and its connections just end.
      if (sondrix::records::LinePassLeftRunning()) {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
      }
      return status;
    }
  }
  return usageError(Arg(translate("sondrix-cli", "未知命令 %1"), {name}));
}

// sondrix-cli: the tester's functions without windows, for scripted production use.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CliContext.h"
#include "CliOptions.h"
#include "CliSyntax.h"
#include "Commands.h"
#include "RunEvents.h"
#include "Printable.h"
#include "Tr.h"
#include "Translations.h"
#include "LineUpload.h"
#include "hiddata.h"

using namespace sondrix::cli;
using sondrix::Arg;
using sondrix::translate;

namespace {

void PrintUsage(std::ostream& os) { os << ProgramHelp(); }

// Takes the words that carry --lang (found with the program's table) out of `words` and starts the
// language from them; null after a bad --lang, which has been said.
std::unique_ptr<sondrix::Translations> StartCliLanguage(char* program, std::vector<std::string>& words) {
  const std::vector<std::size_t> carrying = LanguageWords(words);
  std::vector<char*> langArgv{program};
  for (std::size_t k : carrying) langArgv.push_back(words[k].data());
  langArgv.push_back(nullptr);
  int langArgc = static_cast<int>(langArgv.size()) - 1;
  // No Qt dialog here, so no Qt texts.
  auto translations = sondrix::StartLanguage("sondrix-cli", langArgc, langArgv.data(), {},
                                             sondrix::LangScan::LeadingOptions, sondrix::Translations::QtTexts::Without);
  for (auto k = carrying.rbegin(); k != carrying.rend(); ++k) words.erase(words.begin() + static_cast<std::ptrdiff_t>(*k));
  return translations;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  const auto translations = StartCliLanguage(argv[0], words);
  if (!translations) return kExitUsage;
  auto usageError = [](const std::string& what) {
    std::cerr << "sondrix-cli: " << what << "\n";
    PrintUsage(std::cerr);
    return kExitUsage;
  };
  ParsedArgs given;
  if (const std::string problem = ParseWords(ProgramAction(), words, 0, given, /*stopAtOperand=*/true); !problem.empty())
    return usageError(problem);
  if (given.Has("--help")) {
    PrintUsage(std::cout);
    return kExitOk;
  }
  if (given.Has("--version")) {
    std::cout << "sondrix-cli " << SONDRIX_VERSION << '\n';
    return kExitOk;
  }
  GlobalOptions options;
  options.machine = given.Integer("--machine").value_or(options.machine);
  options.simulate = given.Has("--simulate");
  options.simMachines = {0};
  if (const OptionValue* v = given.Find("--simulate"); v && !v->text.empty()) options.simMachines = v->machines;
  options.simState = given.Text("--sim-state");
  options.trace = given.Text("--trace");
  options.records = given.Text("--records", sondrix::records::DefaultRecordsPath());
  if (options.records == "none") options.records.clear();
  options.station = given.Text("--station");
  options.operatorName = given.Text("--operator");
  options.timeoutMs = given.Integer("--timeout").value_or(options.timeoutMs);
  std::optional<std::string> lineText;
  if (given.Has("--line")) lineText = given.Text("--line");
  std::optional<std::string> lineTimeoutText;
  if (given.Has("--line-timeout")) lineTimeoutText = given.Text("--line-timeout");
  const std::size_t i = given.next;

  // The state file belongs to the simulated testers; without them it would be ignored unseen.
  if (given.Has("--sim-state") && !options.simulate) return usageError(translate("sondrix-cli", "--sim-state 须与 --simulate 一起使用"));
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
      // `COMMAND --help`: that command's forms and options, nothing run.
      if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << "usage: " << CommandHelp(name, true) << '\n';
        return kExitOk;
      }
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
  return usageError(Arg(translate("sondrix-cli", "未知命令 %1"), {sondrix::Printable(name)}));
}

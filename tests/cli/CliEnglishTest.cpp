// The built sondrix-cli in English: every command, its errors included, says what it says without a
// Chinese character when --lang en or an English locale chooses English, and the statistics it
// prints (and the report it writes) are English too; Chinese stays the default.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "RecordStore.h"
#include "Run.h"

#ifndef SONDRIX_CLI
#error "SONDRIX_CLI must name the sondrix-cli program"
#endif

namespace sondrix::cli {
namespace {

using test::ReadBytes;
using test::RunResult;

bool HasChinese(const std::string& utf8) {
  for (const QChar c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))
    if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF))
      return true;
  return false;
}


struct CliCase {
  const char* name;
  std::vector<std::string> words;  // after "--lang en"; "@NAME" stands for the file NAME in the test's folder
  int status;
  const char* says;                // found in standard output or error
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    // The production record goes to its default place under here, never into the user's own.
    ::setenv("XDG_DATA_HOME", dir.PathText("data").c_str(), 1);
    test::WriteBytes(dir.PathText("good.ini"), test::CrLf({"[GLOBAL]", "COL=1", "ROW=1"}));
    test::WriteBytes(dir.PathText("negative.ini"), test::CrLf({"[GLOBAL]", "COL=-1", "ROW=2"}));
    test::WriteBytes(dir.PathText("long-serial.ini"),
                     test::CrLf({"[PARAMETER]", "GET_SERIAL_1=SN1", "GET_SERIAL_2=ABCDEFGHIJKLMN#0001",
                                 "GET_FW_VER=1", "GET_FW_YEAR=2024", "GET_FW_MONTH=6", "GET_FW_DATE=7",
                                 "GET_RAWDATA_SPEED=1", "GET_FW_RUNOFF_TYPE=0", "GET_FW_AUTHOR=li",
                                 "GET_FW_LCD_LOGO=logo", "GET_RANGE_MAX=1100", "GET_RANGE_MIN=500",
                                 "GET_DEVICE_TYPE=1", "GET_FW_USER_ID=u"}));
    // Files the program may not use: a folder where a file should be, and a file nobody may write.
    std::filesystem::create_directory(dir.PathText("folder.ini"));
    test::WriteBytes(dir.PathText("readonly.ini"), test::CrLf({"[PARAMETER]"}));
    std::filesystem::permissions(dir.PathText("readonly.ini"), std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::group_read |
                                                                   std::filesystem::perms::others_read);
    SaveRecord();
    records::RecordStore empty;
    std::string error;
    ASSERT_TRUE(empty.Open(dir.PathText("empty.sqlite"), records::RecordStore::Access::ReadWrite, error)) << error;
  }

  // Twenty runs of one station on 2026-12-01: channel 0 in use, three of them too high.
  void SaveRecord() {
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(dir.PathText("records.sqlite"), records::RecordStore::Access::ReadWrite, error)) << error;
    for (int i = 0; i < 20; ++i) {
      records::Run r;
      char id[40];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
      r.runId = id;
      r.station = "line-3";
      r.operatorName = "li";
      r.tester = "sim:0";
      r.serial2 = "U" + std::to_string(i);
      r.startedMs = 1796083200000 + i * 600000;
      r.endedMs = r.startedMs + 5000;
      for (int k = 0; k < static_cast<int>(r.channels.size()); ++k) {
        auto& c = r.channels[static_cast<std::size_t>(k)];
        c.ch = k;
        c.masked = k > 0;
        c.low = 94;
        c.high = 101;
        c.ref = 98;
        c.result = records::ChannelResult::Masked;
      }
      auto& c0 = r.channels[0];
      c0.reading = 95 + (i * 7) % 9;
      c0.result = *c0.reading > c0.high ? records::ChannelResult::High : records::ChannelResult::Pass;
      r.verdict = c0.result == records::ChannelResult::Pass ? records::RunVerdict::Pass : records::RunVerdict::Fail;
      ASSERT_TRUE(store.Save(r, error)) << error;
    }
  }

  std::string Path(const std::string& word) { return word.rfind('@', 0) == 0 ? dir.PathText(word.substr(1)) : word; }

  // One run of the program; `env` goes before it (to set or clear the locale).
  RunResult Program(const std::string& env, const std::vector<std::string>& words) {
    std::vector<std::string> paths;
    for (const std::string& w : words) paths.push_back(Path(w));
    return sondrix::test::RunProgram(env, SONDRIX_CLI, paths, dir.PathText("stdout"), dir.PathText("stderr"));
  }

  test::TempDir dir;
};

class CliEnglish : public CliLanguage, public ::testing::WithParamInterface<CliCase> {};

// A locale of its own for each run, whatever the tests were started with.
const std::string kChineseLocale = "env -u LC_ALL -u LC_MESSAGES LANG=C";
const std::string kEnglishLocale = "env -u LC_ALL -u LC_MESSAGES LANG=en_GB.UTF-8";

TEST_P(CliEnglish, SaysItInEnglish) {
  const CliCase& c = GetParam();
  std::vector<std::string> words{"--lang", "en"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  const RunResult r = Program(kChineseLocale, words);
  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  EXPECT_FALSE(HasChinese(r.out)) << r.out;
  EXPECT_FALSE(HasChinese(r.err)) << r.err;
  EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << "no \"" << c.says << "\" in:\n" << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliEnglish,
    ::testing::Values(
        CliCase{"Help", {"--help"}, kExitOk, "[--lang en|zh]"},
        CliCase{"NoCommand", {}, kExitUsage, "usage: sondrix-cli"},
        CliCase{"UnknownCommand", {"frob"}, kExitUsage, "usage: sondrix-cli"},
        CliCase{"UnknownLanguage", {"--lang", "fr", "list"}, kExitUsage, "--lang"},
        CliCase{"BadTimeout", {"--timeout", "5", "list"}, kExitUsage, "--timeout"},
        CliCase{"Get", {"--simulate", "get", "FW_VER"}, kExitOk, ""},
        CliCase{"GetUnknownValue", {"--simulate", "get", "NOPE"}, kExitUsage, "no such value NOPE"},
        CliCase{"SetNotANumber", {"--simulate", "set", "FW_VER", "x"}, kExitUsage, "is not a whole decimal number"},
        CliCase{"NoTesterOfThatMachine", {"--simulate=3", "get", "FW_VER"}, kExitNoTester, "sondrix-cli"},
        CliCase{"Readings", {"--simulate", "readings", "--count", "1"}, kExitOk, ""},
        CliCase{"ConfigShow", {"config", "show", "@good.ini"}, kExitOk, "{"},
        CliCase{"ConfigRefused", {"config", "show", "@negative.ini"}, kExitNoTester,
                "the file asks for -1 columns and 2 rows; columns and rows cannot be negative"},
        CliCase{"ConfigMissing", {"config", "show", "@missing.ini"}, kExitNoTester, "missing.ini"},
        CliCase{"PageWrite", {"--simulate", "page", "write", "@good.ini"}, kExitOk, ""},
        CliCase{"ParamsRead", {"--simulate", "params", "read", "@read.ini"}, kExitOk, "GET_SERIAL_1="},
        CliCase{"ParamsWriteWithoutParameters", {"--simulate", "params", "write", "@negative.ini"}, kExitNoTester,
                "has no [PARAMETER] section"},
        CliCase{"ParamsWriteSerialTooLong", {"--simulate", "params", "write", "@long-serial.ini", "--auto-increase"},
                kExitNoTester, "serial number 2"},
        CliCase{"Check", {"--simulate", "--records", "@check.sqlite", "check"}, kExitOk, "PASS"},
        CliCase{"Render", {"render", "--out", "@grid.png"}, kExitOk, ""},
        CliCase{"RecordsList", {"--records", "@records.sqlite", "records", "list"}, kExitOk, "U19"},
        CliCase{"RecordsShowUnknown", {"--records", "@records.sqlite", "records", "show", "ffff"}, kExitNoTester,
                "ffff"},
        CliCase{"RecordsOff", {"--records", "none", "records", "stats"}, kExitNoTester, "recording is off"},
        CliCase{"RecordsStats", {"--records", "@records.sqlite", "records", "stats"}, kExitOk,
                "  Runs 20 (PASS "},
        CliCase{"RecordsStatsSelected",
                {"--records", "@records.sqlite", "records", "stats", "--since", "2026-12-01", "--station", "line-3"},
                kExitOk, "first-pass yield"},
        CliCase{"RecordsStatsEmpty", {"--records", "@empty.sqlite", "records", "stats"}, kExitOk, "No recorded runs"},
        CliCase{"RecordsStatsBadDate", {"--records", "@records.sqlite", "records", "stats", "--since", "x"},
                kExitUsage, "--since"},
        CliCase{"PlotHistogram",
                {"--records", "@records.sqlite", "records", "plot", "histogram", "--channel", "0", "--out", "@h.png"},
                kExitOk, ""},
        CliCase{"PlotImr", {"--records", "@records.sqlite", "records", "plot", "imr", "--channel", "0", "--out", "@i.png"},
                kExitOk, ""},
        CliCase{"PlotYield", {"--records", "@records.sqlite", "records", "plot", "yield", "--out", "@y.png"}, kExitOk,
                ""},
        CliCase{"PlotWithoutChannel", {"--records", "@records.sqlite", "records", "plot", "imr", "--out", "@i.png"},
                kExitUsage, "--channel"},
        CliCase{"ReportWithoutFile", {"--records", "@records.sqlite", "records", "report"}, kExitUsage, "--pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal in both languages: Chinese by default (the locale C), and with --lang en exactly the
// English the program has always printed. `english` is the whole of standard error, "@HELP" standing
// for the usage text --help prints; `names` are the only Latin words the Chinese first line may hold
// (file names, value names, options), since everything else in it must be said in Chinese.
struct RefusalCase {
  const char* name;
  std::vector<std::string> words;  // "@NAME" stands for the file NAME in the test's folder
  int status;
  std::string english;
  std::vector<std::string> names;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CliRefusal : public CliLanguage, public ::testing::WithParamInterface<RefusalCase> {};

// The runs of Latin letters in `text` that are not among `names` (nor the program's own name).
std::vector<std::string> ForeignWords(const std::string& text, const std::vector<std::string>& names) {
  std::vector<std::string> foreign;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && word != "sondrix" && word != "cli" &&
        std::find(names.begin(), names.end(), word) == names.end())
      foreign.push_back(word);
    word.clear();
  };
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
      word += c;
    else
      flush();
  }
  flush();
  return foreign;
}

TEST_P(CliRefusal, ChineseByDefaultAndTheSameEnglishAsBefore) {
  const RefusalCase& c = GetParam();
  const RunResult chinese = Program(kChineseLocale, c.words);
  EXPECT_EQ(chinese.status, c.status) << chinese.err;
  std::string first = chinese.err.substr(0, chinese.err.find('\n'));
  EXPECT_EQ(first.rfind("sondrix-cli: ", 0), 0u) << first;
  EXPECT_TRUE(HasChinese(first)) << first;
  // The test's folder is a name like any other.
  for (auto at = first.find(dir.PathText("")); at != std::string::npos; at = first.find(dir.PathText("")))
    first.erase(at, dir.PathText("").size());
  EXPECT_EQ(ForeignWords(first, c.names), std::vector<std::string>{}) << first;

  std::vector<std::string> words{"--lang", "en"};
  words.insert(words.end(), c.words.begin(), c.words.end());
  const RunResult english = Program(kChineseLocale, words);
  EXPECT_EQ(english.status, c.status);
  std::string expected = c.english;
  if (const auto help = expected.find("@HELP"); help != std::string::npos)
    expected.replace(help, 5, Program(kChineseLocale, {"--lang", "en", "--help"}).out);
  if (const auto folder = expected.find("@/"); folder != std::string::npos)
    expected.replace(folder, 2, dir.PathText(""));
  EXPECT_EQ(english.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliRefusal,
    ::testing::Values(
        RefusalCase{"NoTester", {"--simulate=3", "get", "FW_VER"}, kExitNoTester,
                    "sondrix-cli: no tester of machine 0 (\"VERSION2\") attached\n", {"VERSION"}},
        RefusalCase{"NotANumber", {"--simulate", "set", "FW_VER", "15OO"}, kExitUsage,
                    "sondrix-cli: FW_VER: \"15OO\" is not a whole decimal number\n"
                    "usage: sondrix-cli [OPTIONS] set NAME VALUE...\n",
                    {"FW_VER", "OO"}},
        RefusalCase{"TextTooLong", {"--simulate", "set", "FW_AUTHOR", "abcdefghi"}, kExitUsage,
                    "sondrix-cli: FW_AUTHOR: \"abcdefghi\" is 9 bytes in code page 936; the field holds 8\n"
                    "usage: sondrix-cli [OPTIONS] set NAME VALUE...\n",
                    {"FW_AUTHOR", "abcdefghi"}},
        RefusalCase{"UsageError", {"--timeout", "5", "list"}, kExitUsage,
                    "sondrix-cli: --timeout needs milliseconds 50..10000\n@HELP", {"timeout"}},
        RefusalCase{"UnknownCommand", {"frob"}, kExitUsage, "sondrix-cli: unknown command frob\n@HELP", {"frob"}},
        RefusalCase{"PageTheFileDoesNotGive", {"--simulate", "page", "write", "@good.ini", "--page", "3"},
                    kExitNoTester, "sondrix-cli: @/good.ini gives no page 3 (it gives pages 0..0)\n",
                    {"good", "ini"}},
        RefusalCase{"LineUrlWithAPassword", {"--line", "postgresql://op:s3cret@127.0.0.1/line", "list"}, kExitUsage,
                    "sondrix-cli: line URL: holds a password, which would show in the process list; put it in "
                    "~/.pgpass (or the file PGPASSFILE names) or in PGPASSWORD instead\n",
                    {"pgpass", "PGPASSFILE", "PGPASSWORD"}},
        RefusalCase{"NotARecordFile", {"--records", "@negative.ini", "records", "list"}, kExitNoTester,
                    "sondrix-cli: records: @/negative.ini is not a Sondrix record file (not an SQLite database)\n",
                    {"records", "negative", "ini", "Sondrix", "SQLite"}},
        RefusalCase{"ReadAFolder", {"--simulate", "params", "write", "@folder.ini"}, kExitNoTester,
                    "sondrix-cli: params write: cannot read \"@/folder.ini\": a folder, not a regular file\n",
                    {"params", "write", "folder", "ini"}},
        RefusalCase{"WriteAReadOnlyFile", {"--simulate", "params", "read", "@readonly.ini"}, kExitNoTester,
                    "sondrix-cli: params read: cannot write \"@/readonly.ini\": the file is read-only (mode 0444)\n",
                    {"params", "read", "readonly", "ini"}},
        RefusalCase{"RenderWithoutOut", {"render"}, kExitUsage,
                    "sondrix-cli: render needs --out FILE.png\n"
                    "usage: sondrix-cli [OPTIONS] render --out FILE.png [--size WxH] [--no-verdict] "
                    "[--readings V0,V1,...] [--config FILE.ini [--old]]\n",
                    {"render", "out", "FILE", "png"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The help in both languages lists the same commands, options and value names line for line; only
// the lines that explain them (indented) change language.
TEST_F(CliLanguage, HelpKeepsItsSynopsisAndExplainsInTheChosenLanguage) {
  const RunResult chinese = Program(kChineseLocale, {"--help"});
  const RunResult english = Program(kChineseLocale, {"--lang", "en", "--help"});
  ASSERT_EQ(chinese.status, kExitOk);
  ASSERT_EQ(english.status, kExitOk);
  auto lines = [](const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  auto synopsis = [&](const std::string& text) {
    std::vector<std::string> kept;
    for (const std::string& line : lines(text))
      if (line.rfind("sondrix-cli", 0) == 0 || line.rfind("usage:", 0) == 0 || line.rfind("       ", 0) == 0)
        kept.push_back(line);
    return kept;
  };
  EXPECT_EQ(synopsis(chinese.out), synopsis(english.out));
  EXPECT_GT(synopsis(chinese.out).size(), 10u);
  int explained = 0;
  for (const std::string& line : lines(chinese.out)) {
    if (line.rfind("    ", 0) != 0 || line.rfind("       ", 0) == 0) continue;
    ++explained;
    EXPECT_TRUE(HasChinese(line)) << line;
  }
  EXPECT_GT(explained, 0);
  EXPECT_NE(english.out.find("\n    GET every parameter from the tester into FILE's [PARAMETER] section (other lines kept)\n"),
            std::string::npos)
      << english.out;
}

// The text of a PDF as poppler reads it (poppler-utils, installed by scripts/setup).
std::string PdfText(const std::string& path) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) {
    ADD_FAILURE() << "pdftotext not found: scripts/setup installs poppler-utils";
    return {};
  }
  QProcess run;
  run.start(tool, {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                   QString::fromStdString(path), QStringLiteral("-")});
  EXPECT_TRUE(run.waitForFinished(60000));
  return run.readAllStandardOutput().toStdString();
}

TEST_F(CliLanguage, TheReportNamesWhatWasSelectedInEnglish) {
  const RunResult r = Program(kChineseLocale, {"--lang", "en", "--records", "@records.sqlite", "records", "report",
                                               "--pdf", "@lot.pdf", "--since", "2026-12-01", "--station", "line-3"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_FALSE(HasChinese(r.out + r.err)) << r.out << r.err;
  const std::string text = PdfText(dir.PathText("lot.pdf"));
  EXPECT_FALSE(HasChinese(text)) << text;
  EXPECT_NE(text.find("Scope: since 2026-12-01, station line-3"), std::string::npos) << text;
  EXPECT_NE(text.find("Sondrix lot report"), std::string::npos) << text;
}

TEST_F(CliLanguage, TheLocaleChoosesWithoutTheOptionAndChineseIsTheDefault) {
  const std::vector<std::string> stats{"--records", "@records.sqlite", "records", "stats"};
  const RunResult byLocale = Program(kEnglishLocale, stats);
  EXPECT_EQ(byLocale.status, kExitOk) << byLocale.err;
  EXPECT_NE(byLocale.out.find("Limit set 1/1"), std::string::npos) << byLocale.out;
  EXPECT_FALSE(HasChinese(byLocale.out)) << byLocale.out;

  std::vector<std::string> forced{"--lang", "zh"};
  forced.insert(forced.end(), stats.begin(), stats.end());
  for (const auto& [env, words] : std::map<std::string, std::vector<std::string>>{{kChineseLocale, stats},
                                                                                   {kEnglishLocale, forced}}) {
    const RunResult chinese = Program(env, words);
    EXPECT_EQ(chinese.status, kExitOk) << chinese.err;
    EXPECT_NE(chinese.out.find("限值组 1/1"), std::string::npos) << env << '\n' << chinese.out;
    EXPECT_NE(chinese.out.find("一次通过率"), std::string::npos) << chinese.out;
  }
}

}  // namespace
}  // namespace sondrix::cli

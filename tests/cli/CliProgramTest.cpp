// The built sondrix-cli program run as an operator or a script runs it: separate processes sharing
// a simulated tester through a state file, the protocol trace on standard error, exit statuses from
// main() itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "CliRun.h"

#ifndef SONDRIX_CLI
#error "SONDRIX_CLI must name the sondrix-cli program"
#endif

namespace sondrix::cli {
namespace {

using test::ReadBytes;
using test::RunResult;

using sondrix::test::Quoted;

class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    // The production record goes to its default place under here, never into the user's own.
    ::setenv("XDG_DATA_HOME", dir.PathText("data").c_str(), 1);
  }

  // One run of the program with these words; standard output and error kept apart. The messages
  // expected here are the English ones, so the locale chooses English.
  RunResult Program(const std::vector<std::string>& words) {
    return sondrix::test::RunProgram("env -u LC_ALL -u LC_MESSAGES LANG=en_GB.UTF-8", SONDRIX_CLI, words,
                                     dir.PathText("stdout"), dir.PathText("stderr"));
  }
  // The same against the simulated tester of machine 0, its state kept between runs.
  RunResult Simulated(std::vector<std::string> words) {
    words.insert(words.begin(), {"--simulate", "--sim-state", dir.PathText("sim.ini")});
    return Program(words);
  }

  test::TempDir dir;
};

TEST_F(CliProgram, SetThenGetInSeparateRunsWithTheTraceOnStandardError) {
  RunResult r = Simulated({"set", "FW_VER", "777"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(Simulated({"get", "FW_VER"}).out, "777\n");

  r = Simulated({"--trace", "-", "set", "FW_VER", "258"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  std::string zeros;
  for (int i = 4; i < 65; ++i) zeros += " 00";
  // The request, the second report with 258 big-endian over the header, and one read.
  EXPECT_EQ(r.err, "open 0 sim:0\n"
                   "write 00 01 29 61" + zeros + "\n"
                   "write 00 01 02 61" + zeros + "\n"
                   "read 00 01 02 61" + zeros + "\n");

  r = Simulated({"get", "FW_VER"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "258\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliProgram, ListWithoutATesterSaysSoAndExitsOne) {
  // The real HID backend: this holds on any machine without a tester plugged in.
  const RunResult r = Program({"list"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sondrix-cli: no tester attached\n");
}

TEST_F(CliProgram, UsageErrorsExitTwoWithTheUsage) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frob"},
      {"--machine", "x", "list"},
      {"--machine", "10", "list"},
      {"--simulate=11", "list"},
      {"--sim-state", "state.ini", "list"},  // a state file without simulated testers
      {"--trace"},
      {"--fast", "list"},
      {"config", "show"},
      {"params", "write"},
  };
  for (const std::vector<std::string>& words : bad) {
    std::string line;
    for (const std::string& w : words) line += w + " ";
    const RunResult r = Program(words);
    EXPECT_EQ(r.status, kExitUsage) << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_NE(r.err.find("usage: sondrix-cli"), std::string::npos) << line << r.err;
  }
  const RunResult help = Program({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  for (const char* command : {"list", "get", "set", "readings", "config show", "page write", "params read",
                              "params write", "params stamp"})
    EXPECT_NE(help.out.find(std::string("sondrix-cli [OPTIONS] ") + command), std::string::npos) << command;
}

// A value that is no number is named as such, in the chosen language, before what the option needs;
// one out of range says what the option needs. Either way nothing runs.
TEST_F(CliProgram, BadNumbersSayWhatIsWrongInTheChosenLanguage) {
  struct Case {
    std::vector<std::string> words;
    std::string firstLine;
  };
  for (const Case& c : std::vector<Case>{
           {{"--machine", "x", "list"}, "sondrix-cli: --machine: \"x\" is not a valid number; --machine needs a number 0..9"},
           {{"--machine", "10", "list"}, "sondrix-cli: --machine needs a number 0..9"},
           {{"--lang", "zh", "--machine", "x", "list"}, "sondrix-cli: --machine：“x”不是有效的数字；--machine 需要 0..9 之间的机号"},
           {{"--simulate", "check", "--timeout", "1O"},
            "sondrix-cli: --timeout: \"1O\" is not a valid number; --timeout needs a number of seconds above 0"},
       }) {
    const RunResult r = Program(c.words);
    EXPECT_EQ(r.status, kExitUsage) << c.firstLine;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    EXPECT_NE(r.err.find("usage: sondrix-cli"), std::string::npos) << r.err;
  }
}

// `COMMAND --help` shows that command's forms and every option with its line, and runs nothing.
TEST_F(CliProgram, ACommandsHelpListsItsOptions) {
  const RunResult r = Simulated({"--trace", "-", "readings", "--help"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "") << "no tester asked";
  EXPECT_EQ(r.out.rfind("usage: sondrix-cli [OPTIONS] readings [--count N] [--interval MS] [--csv]\n", 0), 0u) << r.out;
  for (const char* line : {"\n    --count N ", "\n    --interval MS ", "\n    --csv "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in:\n" << r.out;
}

// --lang is found behind every option that takes a value, whatever that value looks like.
TEST_F(CliProgram, LanguageOptionAfterOptionsWithValues) {
  for (const std::vector<std::string>& before : std::vector<std::vector<std::string>>{
           {"--timeout", "500"}, {"--line", "none"}, {"--records", "none"}, {"--station", "s1"}, {"--operator", "o1"}}) {
    std::vector<std::string> words = before;
    words.insert(words.end(), {"--lang", "en", "get", "FW_VER"});
    const RunResult r = Simulated(words);
    EXPECT_EQ(r.status, kExitOk) << before[0] << ": " << r.err;
  }
}

TEST_F(CliProgram, VersionIsTheProjectsAndTheStateFileIsLeftAloneWithoutSimulation) {
  const RunResult version = Program({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  EXPECT_EQ(version.out, std::string("sondrix-cli ") + SONDRIX_PROJECT_VERSION + "\n");
  EXPECT_EQ(version.err, "");

  // Refused before anything is opened: the state file is neither read nor written.
  const RunResult refused = Program({"--sim-state", dir.PathText("sim.ini"), "get", "FW_VER"});
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_NE(refused.err.find("--sim-state needs --simulate"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadBytes(dir.PathText("sim.ini")), "<missing>");
}

TEST_F(CliProgram, ParamsWriteWithAutoIncreaseTracesTheFourteenWritesAndNumbersConsecutiveUnits) {
  const std::string file = dir.PathText("params.ini");
  test::WriteBytes(file, test::CrLf({"[PARAMETER]", "GET_SERIAL_1=SN1", "GET_SERIAL_2=AB-20240607#0041",
                                     "GET_FW_VER=513", "GET_FW_YEAR=2024", "GET_FW_MONTH=6", "GET_FW_DATE=7",
                                     "GET_RAWDATA_SPEED=10", "GET_FW_RUNOFF_TYPE=0", "GET_FW_AUTHOR=A",
                                     "GET_FW_LCD_LOGO=L", "GET_RANGE_MAX=1500", "GET_RANGE_MIN=10",
                                     "GET_DEVICE_TYPE=1", "GET_FW_USER_ID="}));
  for (const char* serial : {"AB-20240607#0042", "AB-20240607#0043"}) {
    const RunResult r = Simulated({"--trace", "-", "params", "write", file, "--auto-increase"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, std::string("GET_SERIAL_2=") + serial + "\n");
    // The run's identity reads (serial 1, serial 2, firmware version), then All Set.
    EXPECT_EQ(test::CommandCodes(r.err), (std::vector<std::string>{"40", "50", "60", "41", "51", "50", "61", "71", "81", "91", "f2",
                                                                    "d5", "a1", "d1", "d7", "d9", "db", "e1"}));
    EXPECT_NE(ReadBytes(file).find(std::string("GET_SERIAL_2=") + serial + "\r\n"), std::string::npos);
  }
  // The tester kept the last unit's number across the runs.
  EXPECT_EQ(Simulated({"get", "SERIAL_2"}).out, "AB-20240607#0043\n");
  EXPECT_EQ(Simulated({"get", "FW_VER"}).out, "513\n");
}

TEST_F(CliProgram, ConfigShowOfAMissingFileExitsOneWithOneLine) {
  const RunResult r = Program({"config", "show", dir.PathText("none.ini")});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("none.ini"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
}

// A record read while it was read-only leaves its -shm file read-only behind (SQLite gives it the
// record's mode). Once the record is writable again, the next run is saved into it, not sent to the
// fallback file for good. Run as an ordinary user (root writes anything), so it needs root to
// switch to one, and setpriv.
TEST_F(CliProgram, AStaleReadOnlyShmFileDoesNotKeepRunsOutOnceTheRecordIsWritable) {
  if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the program as the user nobody";
  const std::string home = dir.PathText("nobody");
  std::filesystem::create_directory(home);
  ASSERT_EQ(::chmod(std::filesystem::path(home).parent_path().c_str(), 0711), 0);  // nobody passes through
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);
  const std::string record = home + "/records.sqlite";
  auto asNobody = [&](const std::vector<std::string>& words) {
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups env -u LC_ALL -u LC_MESSAGES "
                          "LANG=en_GB.UTF-8 HOME=" + Quoted(home) + " XDG_STATE_HOME=" + Quoted(home + "/state") + " " +
                          Quoted(SONDRIX_CLI) + " --simulate --sim-state " + Quoted(home + "/sim.ini") + " --records " +
                          Quoted(record);
    for (const std::string& w : words) command += " " + Quoted(w);
    const std::string out = dir.PathText("stdout"), err = dir.PathText("stderr");
    command += " </dev/null >" + Quoted(out) + " 2>" + Quoted(err);
    const int raw = std::system(command.c_str());
    return RunResult{raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadBytes(out), ReadBytes(err)};
  };
  RunResult r = asNobody({"check", "--timeout", "2"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  ASSERT_EQ(::chmod(record.c_str(), 0444), 0);
  r = asNobody({"check", "--timeout", "2"});  // read-only now: the run is kept beside it
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.err.find("kept in " + record + ".unsaved.jsonl"), std::string::npos) << r.err;
  r = asNobody({"records", "list"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  struct stat shm {};
  if (::stat((record + "-shm").c_str(), &shm) != 0 || (shm.st_mode & 0222) != 0)
    GTEST_SKIP() << "this SQLite left no read-only -shm file behind";

  ASSERT_EQ(::chmod(record.c_str(), 0600), 0);
  r = asNobody({"check", "--timeout", "2"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err.find("not saved"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(record + ".unsaved.jsonl"));  // the kept run was taken in first
  r = asNobody({"records", "list"});
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;  // a header and three runs
}

}  // namespace
}  // namespace sondrix::cli

// sondrix-cli for several testers at once (--machines) in-process against four simulated testers:
// `check` judges them in parallel, one line each in machine order, worst exit status wins, every
// run recorded once; `params write --auto-increase` gives each tester its own number from the one
// serial authority and never issues a number twice.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <set>

#include "CliRun.h"
#include "CmdRecords.h"
#include "RecordStore.h"
#include "SimBackend.h"
#include "RecordedRuns.h"

namespace sondrix::cli {
namespace {

using test::RunResult;
using test::WriteBytes;

class CliMachines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }

  RunResult Do(const std::string& name, const Args& args, const std::string& records) {
    return test::DispatchOn(sim, test::StationOptions(records), name, args);
  }
  RunResult Do(const std::string& name, const Args& args) { return Do(name, args, db); }

  std::vector<records::Run> Runs() {
    return sondrix::test::RecordedRuns(db);
  }


  test::TempDir dir;
  std::string db = dir.PathText("records.sqlite");
  SimBackend sim{std::vector<int>{0, 1, 2, 3}};
};

struct MachinesCase {
  const char* name;
  std::function<void(SimBackend&)> arrange;
  int status;
  std::string out;
  std::size_t recorded;  // runs in the record afterwards
};

class CliCheckMachines : public CliMachines, public ::testing::WithParamInterface<MachinesCase> {};

TEST_P(CliCheckMachines, OneLinePerTesterWorstStatusWins) {
  const MachinesCase& c = GetParam();
  c.arrange(sim);
  const RunResult r = Do("check", {"--machines", "3,0,1,2", "--timeout", "2"});
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, c.out) << r.err;
  const std::vector<records::Run> runs = Runs();
  ASSERT_EQ(runs.size(), c.recorded);
  // Each run once, each of its own tester, judged as its line says.
  std::set<std::string> ids, testers;
  for (const records::Run& run : runs) {
    ids.insert(run.runId);
    testers.insert(run.tester);
    const std::string machine = run.tester.substr(4);
    EXPECT_EQ(run.serial1, "SIM-" + machine);
    EXPECT_NE(c.out.find("machine " + machine + ": " + records::VerdictName(run.verdict)), std::string::npos) << machine;
  }
  EXPECT_EQ(ids.size(), runs.size());
  EXPECT_EQ(testers.size(), runs.size());
}

ChannelValues WithOneHigh() {
  ChannelValues v{};
  v.fill(700);
  v[5] = 1200;
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliCheckMachines,
    ::testing::Values(
        MachinesCase{"AllPass", [](SimBackend&) {}, kExitOk,
                     "machine 0: PASS\nmachine 1: PASS\nmachine 2: PASS\nmachine 3: PASS\n", 4},
        MachinesCase{"OneFails", [](SimBackend& s) { s.FixReadings(2, WithOneHigh()); }, kExitCheckFail,
                     "machine 0: PASS\nmachine 1: PASS\nmachine 2: FAIL ch05 reading 1200 above high 1100 by 100\n"
                     "machine 3: PASS\n",
                     4},
        MachinesCase{"OneMissingOutranksAFail",
                     [](SimBackend& s) {
                       s.Unplug(1);
                       s.FixReadings(2, WithOneHigh());
                     },
                     kExitNoTester,
                     "machine 0: PASS\nmachine 1: MISSING\nmachine 2: FAIL ch05 reading 1200 above high 1100 by 100\n"
                     "machine 3: PASS\n",
                     3},
        MachinesCase{"OneUnsettledOutranksAFail",
                     [](SimBackend& s) {
                       s.SetField(0, "MASK", CommandValue{std::vector<std::int32_t>(32, 1), {}});
                       s.FixReadings(2, WithOneHigh());
                     },
                     kExitCheckUnsettled,
                     "machine 0: NONE\nmachine 1: PASS\nmachine 2: FAIL ch05 reading 1200 above high 1100 by 100\n"
                     "machine 3: PASS\n",
                     4}),
    [](const ::testing::TestParamInfo<MachinesCase>& info) { return std::string(info.param.name); });

TEST_F(CliMachines, CheckRunsTheTestersInParallel) {
  // Each tester's readings settle only after several 150 ms polls; four in sequence would take four
  // times one. The wall time is not asserted (bench/ measures it): the trace shows the overlap.
  const RunResult r = Do("check", {"--machines", "0,1,2,3"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const std::vector<records::Run> runs = Runs();
  ASSERT_EQ(runs.size(), 4u);
  std::int64_t lastStart = 0, firstEnd = INT64_MAX;
  for (const records::Run& run : runs) {
    lastStart = std::max(lastStart, run.startedMs);
    firstEnd = std::min(firstEnd, run.endedMs);
  }
  EXPECT_LT(lastStart, firstEnd) << "every run began before any ended";
}

TEST_F(CliMachines, CheckMachinesUsageErrors) {
  for (const Args& args : {Args{"--machines"}, Args{"--machines", ""}, Args{"--machines", "0,0"},
                           Args{"--machines", "0,10"}, Args{"--machines", "0,"}, Args{"--machines", "0", "--machines", "1"}})
    EXPECT_EQ(Do("check", args).status, kExitUsage) << args.back();
}

}  // namespace
}  // namespace sondrix::cli

namespace sondrix::cli {
namespace {

// The serial numbers 2 of `params write --machines` output, by machine ("machine 2: GET_SERIAL_2=X").
std::map<int, std::string> WrittenSerials(const std::string& out) {
  std::map<int, std::string> serials;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find("GET_SERIAL_2=");
    if (line.rfind("machine ", 0) != 0 || eq == std::string::npos) continue;
    serials[line[8] - '0'] = line.substr(eq + 13);
  }
  return serials;
}

struct AuthorityCase {
  const char* name;
  bool records;  // the record file issues the numbers; else the parameter file written ahead
};

class CliParamsMachines : public CliMachines, public ::testing::WithParamInterface<AuthorityCase> {};

TEST_P(CliParamsMachines, FourTestersGetDistinctNumbersTwiceOver) {
  const std::string params = dir.PathText("p.ini");
  ASSERT_EQ(Do("params", {"read", params}, "").status, kExitOk);  // tester 0's parameters as the file
  std::string text = test::ReadBytes(params);
  const auto at = text.find("GET_SERIAL_2=");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "GET_SERIAL_2=SX#0041");
  WriteBytes(params, text);
  const std::string records = GetParam().records ? db : std::string();

  std::set<std::string> issued;
  for (int call = 0; call < 2; ++call) {
    const RunResult r = Do("params", {"write", params, "--auto-increase", "--machines", "0,1,2,3"}, records);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    const std::map<int, std::string> serials = WrittenSerials(r.out);
    ASSERT_EQ(serials.size(), 4u) << r.out;
    for (const auto& [machine, serial] : serials) {
      EXPECT_TRUE(issued.insert(serial).second) << serial << " issued twice";
      // The tester holds the number its line names.
      EXPECT_EQ(sim.Field(static_cast<std::size_t>(machine), "SERIAL_2")->texts.at(0), serial);
    }
    // The file is never behind any tester: it holds the highest number issued.
    EXPECT_NE(test::ReadBytes(params).find("GET_SERIAL_2=" + *issued.rbegin()), std::string::npos);
  }
  EXPECT_EQ(*issued.begin(), "SX#0042");
  EXPECT_EQ(*issued.rbegin(), "SX#0049");
  if (GetParam().records) {
    // Every tester's run recorded once per call.
    const std::vector<records::Run> runs = Runs();
    EXPECT_EQ(runs.size(), 8u);
    std::set<std::string> ids;
    for (const records::Run& run : runs) ids.insert(run.runId);
    EXPECT_EQ(ids.size(), 8u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliParamsMachines,
                         ::testing::Values(AuthorityCase{"RecordFile", true}, AuthorityCase{"ParameterFile", false}),
                         [](const ::testing::TestParamInfo<AuthorityCase>& info) { return std::string(info.param.name); });

TEST_F(CliMachines, ParamsWriteWithAMissingTesterExitsOneAndWritesTheOthers) {
  const std::string params = dir.PathText("p.ini");
  ASSERT_EQ(Do("params", {"read", params}, "").status, kExitOk);
  sim.Unplug(2);
  const RunResult r = Do("params", {"write", params, "--auto-increase", "--machines", "1,2"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(WrittenSerials(r.out).size(), 1u) << r.out;
  EXPECT_NE(r.out.find("machine 2: MISSING"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace sondrix::cli

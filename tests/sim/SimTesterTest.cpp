// The simulated tester through the real link: every command against its firmware model, its live
// readings, its state file and the faults its API can stage.
#include <cmath>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DeviceCommands.h"
#include "ProtocolTrace.h"
#include "SimBackend.h"
#include "SimulatedTester.h"
#include "TempDir.h"
#include "hiddata.h"

namespace sondrix {
namespace {

// A value for every SET, chosen to differ from the defaults and to need cutting where it can.
CommandValue SampleFor(const CommandSpec& spec) {
  // Numbers too large for their field show how it cuts them: 70000 - 65536 = 4464 in two bytes,
  // 300 - 256 = 44 in one. The default branch fills every channel, with alternating 0 and 1 for a
  // mask and 100, 101, 102 and so on otherwise, so that swapped channels show.
  switch (spec.encoding) {
    case FieldEncoding::U16BigEndian:
      return {{70000}, {}};  // goes in as 4464
    case FieldEncoding::Byte:
      return {{300}, {}};  // goes in as 44
    case FieldEncoding::Text:
      return {{}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"}};
    case FieldEncoding::TwoLcdLines:
      return {{}, {"line one", "line two"}};
    case FieldEncoding::ThreeBytes:
      return {{1, 2, 3}, {}};
    default: {
      CommandValue v;
      for (int i = 0; i < kChannels; ++i) v.numbers.push_back(spec.encoding == FieldEncoding::MaskBytes ? i % 2 : 100 + i);
      return v;
    }
  }
}

// What the tester keeps of SampleFor's value.
CommandValue Kept(const CommandSpec& spec) {
  CommandValue v = SampleFor(spec);
  if (spec.encoding == FieldEncoding::U16BigEndian) v.numbers = {4464};
  if (spec.encoding == FieldEncoding::Byte) v.numbers = {44};
  // This cuts the sample only while the width is at most its 26 letters. For a wider field resize
  // would append NUL characters, and the sample would have to grow.
  if (spec.encoding == FieldEncoding::Text) v.texts[0].resize(spec.width);
  return v;
}

}  // namespace

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which does not look into an unnamed namespace nested in sondrix. With it a failing case
// prints the command's name instead of raw bytes.
void PrintTo(const CommandSpec& c, std::ostream* os) { *os << c.name; }

namespace {

class SimCommand : public ::testing::TestWithParam<CommandSpec> {
 protected:
  void SetUp() override {
    // Time-outs are not waited out in real time, which keeps a run over all the SET commands
    // short.
    sim.SetRealTimeouts(false);
    ASSERT_TRUE(link.OpenMachine(0));
  }
  // Declared before link, which is built on it: members are built in this order and destroyed in
  // reverse, so the backend outlives the link.
  SimBackend sim{{0}};
  hiddata_ex link{sim};
};

TEST_P(SimCommand, SetIsKeptAndReadBackByItsGet) {
  const CommandSpec& set = GetParam();
  // Drops the four characters of "SET_". The rest names the field in the simulator and, with
  // "GET_" in front, the command that reads it back.
  const std::string field(set.name.substr(4));
  ASSERT_TRUE(link.Execute(set, SampleFor(set))) << set.name;
  EXPECT_EQ(sim.Field(0, field), Kept(set));
  // A SET without a matching GET is checked through the simulator's field alone.
  if (const CommandSpec* get = FindCommand("GET_" + field)) {
    EXPECT_EQ(link.Execute(*get), Kept(set));
  }
  // The rhythm held: the next command gets its own answer.
  EXPECT_EQ(link.GET_FW_VER(), field == "FW_VER" ? 4464 : 258);
}

// Built from the command table, so a SET added there is tested without a change here. SampleFor's
// default branch then has to suit its encoding.
std::vector<CommandSpec> Sets() {
  std::vector<CommandSpec> sets;
  for (const CommandSpec& c : kDeviceCommands)
    if (c.direction == CommandDirection::Set) sets.push_back(c);
  return sets;
}

// The command's name becomes the test's suffix. GoogleTest accepts only letters, digits and
// underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(EverySet, SimCommand, ::testing::ValuesIn(Sets()),
                         [](const ::testing::TestParamInfo<CommandSpec>& info) { return std::string(info.param.name); });

TEST(SimTester, FreshTesterAnswersEveryGetWithItsDefaults) {
  SimBackend sim({0});
  hiddata_ex link(sim);
  ASSERT_TRUE(link.OpenMachine(0));
  for (const CommandSpec& c : kDeviceCommands) {
    // Live readings are left out because they vary from one to the next and have no fixed default
    // to compare with.
    if (c.direction != CommandDirection::Get || c.encoding == FieldEncoding::ReadingsLE) continue;
    EXPECT_EQ(link.Execute(c), SimDefaultField(c.name.substr(4), 0)) << c.name;
  }
  // The loop compares the link with the simulator's own table, so a wrong entry there would agree
  // with itself. These literal values pin a few defaults independently.
  EXPECT_EQ(link.GET_FW_VER(), 258);
  EXPECT_EQ(link.GET_FW_YEAR(), 2012);
  EXPECT_EQ(link.GET_RANGE_MAX(), 1500);
  EXPECT_EQ(link.GET_RANGE_MIN(), 10);
  EXPECT_EQ(link.GET_MASK(), ChannelMask{});
}

TEST(SimTester, ReadingsStayNearTheReferenceAndRepeatFromRunToRun) {
  SimBackend a({0}), b({0});
  hiddata_ex la(a), lb(b);
  ASSERT_TRUE(la.OpenMachine(0));
  ASSERT_TRUE(lb.OpenMachine(0));
  ChannelValues ref{};
  for (int i = 0; i < kChannels; ++i) ref[i] = static_cast<std::uint16_t>(1000 + 10 * i);
  ASSERT_TRUE(la.SET_REFDATA(ref));
  ASSERT_TRUE(lb.SET_REFDATA(ref));
  // Records whether two successive readings ever differed. Without it a tester that returned the
  // reference unchanged would pass the tolerance of 3.
  bool varies = false;
  std::optional<ChannelValues> previous;
  for (int s = 0; s < 20; ++s) {
    const auto ra = la.GET_RAWDATA();
    ASSERT_TRUE(ra);
    // Both backends have had the same commands in the same order, so reading number s must match
    // in every channel. An extra read on one side would put the two out of step.
    EXPECT_EQ(ra, lb.GET_RAWDATA()) << "deterministic";
    for (int i = 0; i < kChannels; ++i) EXPECT_NEAR((*ra)[i], ref[i], 3);
    varies = varies || (previous && *previous != *ra);
    previous = ra;
  }
  EXPECT_TRUE(varies);
}

TEST(SimTester, FixedReadingsAreExact) {
  SimBackend sim({0});
  hiddata_ex link(sim);
  ASSERT_TRUE(link.OpenMachine(0));
  ChannelValues fixed{};
  // The two bytes of 0x1234 differ, so a swapped byte order would give 0x3412. 65535 covers the
  // top of the range.
  fixed[0] = 0x1234;
  fixed[31] = 65535;
  sim.FixReadings(0, fixed);
  EXPECT_EQ(link.GET_RAWDATA(), fixed);
  // Read twice, since a fixed reading must hold until it is cleared with nullopt and not serve
  // just one answer. After clearing, the values are again near the default reference of 700.
  EXPECT_EQ(link.GET_RAWDATA(), fixed);
  sim.FixReadings(0, std::nullopt);
  EXPECT_NEAR((*link.GET_RAWDATA())[0], 700, 3);
}

TEST(SimTester, SeveralTestersByMachineNumber) {
  // Calls on the backend such as Field take a position in this list, while OpenMachine takes the
  // machine number: machine 3 is at position 1.
  SimBackend sim({0, 3});
  hiddata_ex link(sim);
  EXPECT_TRUE(link.OpenMachine(3));
  EXPECT_EQ(link.DevicePath(), "sim:3");
  EXPECT_EQ(link.GET_SERIAL_1(), "SIM-3");
  EXPECT_FALSE(link.OpenMachine(1));
  EXPECT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.GET_SERIAL_1(), "SIM-0");
}

// Inside the unnamed namespace this fixture hides the struct of the same name, so the tests must
// write sondrix::SimFaults when they mean the settings.
class SimFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.SetRealTimeouts(false);
    link.SetTrace(&trace);
    ASSERT_TRUE(link.OpenMachine(0));
  }
  SimBackend sim{{0}};
  // The order of the members matters: trace writes to out and link is given trace, so each is
  // built after what it uses and destroyed before it.
  std::ostringstream out;
  ProtocolTrace trace{out};
  hiddata_ex link{sim};
};

TEST_F(SimFaults, UnplugFailsCommandsUntilReplugAndASearch) {
  sim.Unplug(0);
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_FALSE(link.OpenMachine(0));
  sim.Replug(0);
  EXPECT_FALSE(link.GET_FW_VER()) << "the link learns of the replug at its next search";
  EXPECT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.GET_FW_VER(), 258);
}

TEST_F(SimFaults, HandleOpenedBeforeAnUnplugStaysDead) {
  std::string error;
  auto old = sim.Open("sim:0", error);
  ASSERT_NE(old, nullptr);
  sim.Unplug(0);
  sim.Replug(0);
  // A replug does not revive a handle from before the unplug: writing and reading both fail, and
  // the device has to be opened again.
  EXPECT_FALSE(old->Write(RequestReport(0x60)));
  HidReport r{};
  EXPECT_EQ(old->Read(r, 0), HidReadStatus::Error);
}

TEST_F(SimFaults, MuteTesterTimesOutAtEveryCommandAndAnswersOnceUnmuted) {
  sim.SetMuted(0, true);
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_FALSE(link.GET_SERIAL_1());
  // The first and last match differ only if the trace holds at least two failed reads. With none,
  // both calls return npos and the check fails as well.
  EXPECT_NE(out.str().find("read-failed"), out.str().rfind("read-failed")) << out.str();
  sim.SetMuted(0, false);
  EXPECT_EQ(link.GET_FW_VER(), 258) << "no new search needed";
}

// Every Nth answer late or doubled, counted over the tester's answers.
TEST_F(SimFaults, LateAndExtraEveryNthAnswer) {
  struct Case {
    const char* name;
    // The values are in the order answer delay in ms, late every Nth, extra every Nth.
    sondrix::SimFaults faults;
    std::vector<bool> answered;  // of five GET_FW_VER in a row
    // How many dropped answers the trace must show. With every 2nd answer doubled, five commands
    // get five answers and the 2nd and 4th leave a copy each, so 2. With every answer late, each
    // command uses up its kMaxTries and each try leaves one.
    int stale;
  };
  const Case cases[] = {
      // The 3rd and 6th answers are late; their commands ask once more and get the next.
      {"late_every 3", {0, 3, 0}, {true, true, true, true, true}, 2},
      {"late_every 1", {0, 1, 0}, {false, false, false, false, false}, 5 * kMaxTries},
      {"extra_every 2", {0, 0, 2}, {true, true, true, true, true}, 2},
      {"answer_delay_ms 300 within the time-out", {300, 0, 0}, {true, true, true, true, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own backend, link and trace, since the count of answers behind "every Nth"
    // and the stale lines must start from zero.
    SimBackend s({0});
    s.SetRealTimeouts(false);
    s.SetFaults(0, c.faults);
    std::ostringstream t;
    ProtocolTrace tr(t);
    hiddata_ex l(s);
    l.SetTrace(&tr);
    ASSERT_TRUE(l.OpenMachine(0));
    std::vector<bool> answered;
    for (int i = 0; i < 5; ++i) {
      const auto v = l.GET_FW_VER();
      answered.push_back(v.has_value());
      if (v) {
        EXPECT_EQ(*v, 258);
      }
    }
    EXPECT_EQ(answered, c.answered);
    int stale = 0;
    for (std::size_t p = t.str().find("stale"); p != std::string::npos; p = t.str().find("stale", p + 1)) ++stale;
    EXPECT_EQ(stale, c.stale) << t.str();
  }
}

// Real waiting, short: an answer slower than the read's time-out misses it; the link waits for it
// before anything else goes out and drops it.
TEST(SimRealTime, AnswerDelayAgainstTheTimeOut) {
  SimBackend s({0});
  hiddata_ex l(s);
  std::ostringstream t;
  ProtocolTrace tr(t);
  l.SetTrace(&tr);
  l.SetTimeout(100);
  ASSERT_TRUE(l.OpenMachine(0));
  // 20 ms is well inside the 100 ms time-out and 150 ms is beyond it, so the same command first
  // succeeds and then fails.
  s.SetFaults(0, {20, 0, 0});
  EXPECT_EQ(l.GET_FW_VER(), 258);
  s.SetFaults(0, {150, 0, 0});
  EXPECT_FALSE(l.GET_FW_VER());
  // Counted from the request. Counted from the end of the 100 ms time-out it would be only about
  // 50.
  EXPECT_GE(l.LateAnswerMs(), 150) << "how late it came";
  // Clears the delay for the next command, whose own answer would otherwise miss the time-out too.
  s.SetFaults(0, {});
  // The slow answer came during the out-of-step wait, before the next request.
  EXPECT_EQ(l.GET_SERIAL_1(), "SIM-0");
  const std::string trace = t.str();
  // The late version answer must be dropped before the serial number's request is written, or it
  // could be taken for that request's answer.
  EXPECT_LT(trace.find("stale 00 01 02"), trace.find("write 00 01 29 40")) << trace;
}

TEST(SimThreads, FaultsChangeWhileAnotherThreadExchanges) {
  SimBackend s({0});
  s.SetRealTimeouts(false);
  std::atomic<bool> stop{false};
  // The results are ignored because they depend on how the threads interleave. What counts is that
  // backend calls from two threads at once neither crash nor hang.
  std::thread worker([&] {
    hiddata_ex l(s);
    while (!stop) {
      l.OpenMachine(0);
      l.GET_RAWDATA();
      l.SET_FW_VER(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    s.SetMuted(0, i % 3 == 0);
    // Unplugged at remainder 0 and plugged in again at 3, so the tester is away for three steps in
    // seven and the worker meets both conditions.
    if (i % 7 == 0) s.Unplug(0);
    if (i % 7 == 3) s.Replug(0);
    s.SetFaults(0, {0, i % 4, i % 5});
  }
  // Must come before join, as the worker loops until it sees the flag. Its link is local to the
  // lambda and is gone after the join, so no handle may remain open.
  stop = true;
  worker.join();
  EXPECT_LE(s.OpenHandles(), 0);
}

TEST_F(SimFaults, LateAnswerIsDroppedNotTakenForTheNextCommand) {
  sim.DelayNextAnswer(0);
  EXPECT_EQ(link.GET_FW_VER(), 258) << "asked again in step, its own answer taken";
  // Exactly one repeat: the first answer missed its read, the second request got its own. The late
  // one then appears in the trace as stale and not as a serial number.
  EXPECT_EQ(link.Retries(), 1);
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.GET_SERIAL_1(), "SIM-0");
  EXPECT_NE(out.str().find("stale 00 01 02"), std::string::npos) << out.str();
}

// A doubled answer whose copy arrives after the next request's cleaning, ahead of that request's
// own answer: the copy equals the answer before it and is followed at once, so it is dropped and
// the request's own answer taken. Two commands alternate, so a copy taken would show as a value.
TEST_F(SimFaults, CopyArrivingAfterTheNextCleaningIsNotTakenForItsAnswer) {
  sondrix::SimFaults f;
  // With 1, every answer is followed by a late copy, so each command after the first meets the
  // copy of the answer before it.
  f.lateCopyEvery = 1;
  sim.SetFaults(0, f);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(link.GET_FW_VER(), 258);
    EXPECT_EQ(link.GET_FW_YEAR(), 2012);
  }
  // Every answer but the first had a copy of the one before ahead of it.
  EXPECT_EQ(link.StaleReports(), 11);
  // The copies are dropped within the same try. Asking again would also give the right values, and
  // this check tells the two apart.
  EXPECT_EQ(link.Retries(), 0);
  const std::string trace = out.str();
  const std::size_t copy = trace.find("stale 00 01 02");
  ASSERT_NE(copy, std::string::npos) << trace;
  // Looks backwards from the dropped copy for the request before it. If there is none, rfind
  // returns npos, which is not less than copy, and the check fails.
  EXPECT_LT(trace.rfind("write 00 01 29 70", copy), copy) << "after the next request went out";
  EXPECT_LT(trace.find("read 00 01 02"), copy);
}

TEST_F(SimFaults, ExtraAnswerIsDropped) {
  sim.AddExtraAnswer(0);
  EXPECT_EQ(link.GET_FW_VER(), 258);
  // A copy of the version answer taken here would read as 258 instead of 2012.
  EXPECT_EQ(link.GET_FW_YEAR(), 2012);
  EXPECT_NE(out.str().find("stale"), std::string::npos);
}

// Random answer delays repeat with the seed: which of a run of commands miss a 500 ms time-out
// against delays of 0..1000 ms is the same for the same seed and differs for another.
TEST(SimJitter, DelaysRepeatWithTheSeed) {
  const auto run = [](std::uint32_t seed) {
    SimBackend s({0});
    s.SetRealTimeouts(false);
    sondrix::SimFaults f;
    f.jitterMs = 1000;
    f.seed = seed;
    s.SetFaults(0, f);
    hiddata_ex l(s);
    l.SetTimeout(500);
    // EXPECT and not ASSERT, because ASSERT macros return without a value and this lambda returns
    // a string.
    EXPECT_TRUE(l.OpenMachine(0));
    std::string missed;
    for (int i = 0; i < 24; ++i) {
      const auto v = l.GET_FW_VER();
      // One character for each command, so a run becomes a pattern such as "..x." that can be
      // compared as a whole and read in a failure message.
      missed += v ? '.' : 'x';
      if (v) {
        EXPECT_EQ(*v, 258) << "never another command's answer";
      }
    }
    return missed;
  };
  const std::string a = run(7);
  EXPECT_EQ(run(7), a);
  // Both outcomes must occur, as a run of all hits or all misses would repeat whatever the seed
  // did.
  EXPECT_NE(a.find('x'), std::string::npos) << a;
  EXPECT_NE(a.find('.'), std::string::npos) << a;
  EXPECT_NE(run(8), a);
}

TEST_F(SimFaults, RefusedOpenIsReportedAndAnIdenticalTesterTaken) {
  // Two testers with the same machine number: the second gets the path sim:0.2, and RefuseOpen
  // picks them by position. The search goes on to the second when the first refuses, and fails
  // only when both do, reporting the two reasons in order.
  SimBackend two({0, 0});
  hiddata_ex l(two);
  two.RefuseOpen(0, "permission denied on sim:0");
  ASSERT_TRUE(l.OpenMachine(0));
  EXPECT_EQ(l.DevicePath(), "sim:0.2");
  two.RefuseOpen(1, "in use");
  EXPECT_FALSE(l.OpenMachine(0));
  EXPECT_EQ(l.SearchProblem(), "permission denied on sim:0; in use");
}

TEST_F(SimFaults, ThousandsOfSearchesOneHandleAtMost) {
  for (int i = 0; i < 3000; ++i) {
    // In every 500 searches, those from 100 to 199 find the tester unplugged, so the handle limit
    // is checked over failed searches and over the changes both ways.
    if (i % 500 == 100) sim.Unplug(0);
    if (i % 500 == 200) sim.Replug(0);
    link.OpenMachine(0);
    ASSERT_LE(sim.OpenHandles(), 1);
  }
  // No tester has this number. The search must also close the handle that the last successful one
  // left open.
  link.OpenMachine(11);
  EXPECT_EQ(sim.OpenHandles(), 0);
}

TEST_F(SimFaults, LatencyDoesNotChangeTheOutcome) {
  sim.SetLatency(std::chrono::microseconds(1000));
  EXPECT_EQ(link.GET_FW_VER(), 258);
  EXPECT_TRUE(link.SET_FW_VER(259));
  EXPECT_EQ(link.GET_FW_VER(), 259);
}

class SimState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    file = dir.Path("sim.ini");
  }
  // Empty if the file does not exist or cannot be read.
  std::string Contents() {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  test::TempDir dir;
  std::filesystem::path file;
};

TEST_F(SimState, SeparateRunsSeeOneDevice) {
  {
    auto backend = MakeSimulatedTester({0}, file.string());
    ASSERT_NE(backend, nullptr);
    hiddata_ex link(*backend);
    ASSERT_TRUE(link.OpenMachine(0));
    ASSERT_TRUE(link.SET_FW_VER(0x0102));
    // The comma, the backslash and the two bytes outside ASCII must come back unchanged after
    // passing through the text file.
    ASSERT_TRUE(link.SET_SERIAL_1("a,b\\c\xB0\xA1"));
    ASSERT_TRUE(link.SET_FW_LCD_STRING(LcdLine{'x'}, LcdLine{'y', 'z'}));
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  // The block above has ended, so the first backend has saved and released the file. Opened inside
  // that block, this one would be refused.
  auto backend = MakeSimulatedTester({0}, file.string());
  ASSERT_NE(backend, nullptr);
  hiddata_ex link(*backend);
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_EQ(link.GET_FW_VER(), 0x0102);
  EXPECT_EQ(link.GET_SERIAL_1(), "a,b\\c\xB0\xA1");
  EXPECT_EQ(SimulatedTester(backend.get())->Field(0, "FW_LCD_STRING"), (CommandValue{{}, {"x", "yz"}}));
}

TEST_F(SimState, TestersNotSimulatedNowAreKept) {
  { auto b = MakeSimulatedTester({0, 3}, file.string()); SimulatedTester(b.get())->SetField(1, "FW_VER", {{333}, {}}); }
  { auto b = MakeSimulatedTester({0}, file.string()); }
  auto b = MakeSimulatedTester({3}, file.string());
  // Machine 3 was at position 1 when 333 was set and is at position 0 now. Its section is found by
  // machine number, and the run in between with machine 0 alone must not have removed it.
  EXPECT_EQ(SimulatedTester(b.get())->Field(0, "FW_VER"), (CommandValue{{333}, {}}));
}

TEST_F(SimState, ConditionsOfEachTesterFromTheFile) {
  {
    std::ofstream f(file);
    f << "[sim:0]\nmuted=1\nanswer_delay_ms=300\njitter_ms=1500\nseed=42\n\n[sim:3]\nplugged=0\nlate_every=5\nextra_every=7\nlate_copy_every=4\n";
  }
  {
    auto b = MakeSimulatedTester({0, 3}, file.string());
    ASSERT_NE(b, nullptr);
    SimBackend& s = *SimulatedTester(b.get());
    EXPECT_TRUE(s.Muted(0));
    EXPECT_TRUE(s.Plugged(0));
    EXPECT_EQ(s.Faults(0), (sondrix::SimFaults{300, 0, 0, 1500, 42}));
    EXPECT_FALSE(s.Muted(1));
    EXPECT_FALSE(s.Plugged(1));
    EXPECT_EQ(s.Faults(1), (sondrix::SimFaults{0, 5, 7, 0, 0, 4}));
    // Changes the state, so the file is written when the block ends. The muted line goes, and the
    // other conditions stay in their order.
    s.SetMuted(0, false);
  }
  const std::string saved = Contents();
  EXPECT_EQ(saved.find("muted="), std::string::npos) << "unmuted in the run";
  EXPECT_NE(saved.find("answer_delay_ms=300\njitter_ms=1500\nseed=42\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("plugged=0\nlate_every=5\nextra_every=7\nlate_copy_every=4\n"), std::string::npos) << saved;

  // Each value is malformed or out of range; 60001 shows that the jitter has an upper limit.
  for (const char* bad : {"muted=2", "late_every=-1", "late_copy_every=x", "answer_delay_ms=x", "plugged=", "jitter_ms=60001", "seed=x"}) {
    std::ofstream(file) << "[sim:0]\n" << bad << "\n";
    std::string error;
    EXPECT_EQ(MakeSimulatedTester({0}, file.string(), &error), nullptr) << bad;
    EXPECT_NE(error.find(":2: " + std::string(bad).substr(0, std::string(bad).find('=')) + " 的值无效"), std::string::npos)
        << error;
  }
}

// The process behind the readings over many runs with a fixed seed: the residual after the known
// parts (offset, drift, step) has mean 0 and the σ asked for (rounding adds 1/12 to its variance),
// and outliers (beyond 6 σ) come at the rate asked for.
TEST(SimProcess, ReadingsFollowTheProcessOverManyRuns) {
  struct Case {
    const char* name;
    SimProcess process;
    double sd;        // of the residual, outliers left out
    double outliers;  // their share
  };
  auto proc = [](std::vector<double> sigma, std::vector<double> offset, double drift, std::int64_t stepAt, double step,
                 double outliers, std::uint32_t seed) {
    SimProcess p;
    p.sigma = std::move(sigma);
    p.offset = std::move(offset);
    p.driftPerRun = drift;
    p.stepAtRun = stepAt;
    p.stepSize = step;
    p.outlierRate = outliers;
    p.seed = seed;
    return p;
  };
  const std::vector<Case> cases = {
      {"noise", proc({5}, {}, 0, 0, 0, 0, 1), std::sqrt(25 + 1.0 / 12), 0},
      {"offset, no noise", proc({}, {12}, 0, 0, 0, 0, 2), 0, 0},
      {"drift", proc({2}, {-30}, 0.01, 0, 0, 0, 3), std::sqrt(4 + 1.0 / 12), 0},
      {"step", proc({3}, {}, 0, 10000, 15, 0, 4), std::sqrt(9 + 1.0 / 12), 0},
      {"outliers", proc({4}, {}, 0, 0, 0, 0.01, 5), std::sqrt(16 + 1.0 / 12), 0.01 * 0.977},
      {"per channel", proc({1, 9}, {}, 0, 0, 0, 0, 6), 0, 0},  // two values: refused by the file, cycled here
  };
  constexpr int kRuns = 20000;
  constexpr std::int32_t kRef = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int ch : {0, 5}) {
      SCOPED_TRACE(ch);
      // Cycles through the given values as the process does: with {1, 9}, channel 0 gets 1 and
      // channel 5 gets 9.
      const double sigma = c.process.sigma.empty() ? 0 : c.process.sigma[static_cast<std::size_t>(ch) % c.process.sigma.size()];
      const double offset = c.process.offset.empty() ? 0 : c.process.offset.front();
      double sum = 0, sum2 = 0;
      int kept = 0, out = 0;
      for (int k = 0; k < kRuns; ++k) {
        // Run k from zero without the noise. In the drift case run 1000 expects 700 - 30 + 0.01 *
        // 1000 = 680, and a step counts from stepAtRun itself onwards.
        const double expected = kRef + offset + c.process.driftPerRun * k + (k >= c.process.stepAtRun ? c.process.stepSize : 0);
        const double r = SimProcessReading(c.process, 0, k, ch, kRef) - expected;
        // The floor of 1 keeps the limit at 6 when σ is 0. Otherwise the smallest rounding
        // difference would count as an outlier.
        if (std::fabs(r) > 6 * std::max(sigma, 1.0)) {
          ++out;
          continue;
        }
        ++kept;
        sum += r;
        sum2 += r * r;
      }
      const double mean = sum / kept;
      const double sd = std::sqrt(sum2 / kept - mean * mean);
      // The table has one sd for a case, but here it differs by channel: about 1.04 for σ 1 and
      // 9.00 for σ 9.
      const double want = std::string(c.name) == "per channel" ? std::sqrt(sigma * sigma + 1.0 / 12) : c.sd;
      // Four standard errors of the mean: for the noise case 4 * 5.008 / √20000, about 0.14. The
      // 1e-9 leaves room for floating-point error, above all in the next check, whose tolerance is
      // otherwise 0 without noise.
      EXPECT_NEAR(mean, 0, 4 * std::max(want, 0.3) / std::sqrt(kept) + 1e-9);
      EXPECT_NEAR(sd, want, 0.03 * want + 1e-9);
      EXPECT_NEAR(static_cast<double>(out) / kRuns, c.outliers, 0.003);
    }
  }
  // A reading depends on its inputs alone; another tester or run draws anew.
  const SimProcess p = proc({5}, {}, 0, 0, 0, 0, 7);
  EXPECT_EQ(SimProcessReading(p, 0, 3, 1, kRef), SimProcessReading(p, 0, 3, 1, kRef));
  int same = 0;
  for (int k = 0; k < 200; ++k) same += SimProcessReading(p, 0, k, 1, kRef) == SimProcessReading(p, 1, k, 1, kRef);
  // Independent draws rounded to whole numbers coincide now and then, so the bound is not 0.
  // Readings that ignored the tester would give 200.
  EXPECT_LT(same, 40);
  // Held to the reading's range.
  EXPECT_EQ(SimProcessReading(proc({}, {-5000}, 0, 0, 0, 0, 0), 0, 0, 0, kRef), 0);
  EXPECT_EQ(SimProcessReading(proc({}, {65535}, 0, 0, 0, 0, 0), 0, 0, 0, kRef), 0xFFFF);
}

// Through the state file: each program's first reading is the next run of the process, two
// testers differ by their offsets, and the file keeps the process and where it got to.
TEST_F(SimState, EachProgramReadsTheNextRunOfTheProcess) {
  {
    std::ofstream f(file);
    f << "[sim:0]\nnoise_sigma=4\nprocess_seed=11\n\n[sim:1]\nnoise_sigma=4\noffset=25.5\nprocess_seed=11\n"
         "drift_per_run=-0.5\nstep_at_run=3\nstep_size=10\noutlier_rate=0.001\n";
  }
  std::vector<ChannelValues> firsts;
  for (int program = 0; program < 3; ++program) {
    auto b = MakeSimulatedTester({0, 1}, file.string());
    ASSERT_NE(b, nullptr);
    SimBackend& s = *SimulatedTester(b.get());
    // Checked before any reading: the count comes from the file, where the program before left it
    // one higher.
    EXPECT_EQ(s.ProcessRuns(0), program);
    const SimProcess p1 = s.Process(1);
    EXPECT_EQ(p1.offset, std::vector<double>{25.5});
    EXPECT_EQ(p1.driftPerRun, -0.5);
    EXPECT_EQ(p1.stepAtRun, 3);
    EXPECT_EQ(p1.stepSize, 10);
    EXPECT_EQ(p1.outlierRate, 0.001);
    hiddata_ex l0(*b), l1(*b);
    ASSERT_TRUE(l0.OpenMachine(0));
    ASSERT_TRUE(l1.OpenMachine(1));
    const auto r0 = l0.GET_RAWDATA(), r1 = l1.GET_RAWDATA();
    ASSERT_TRUE(r0 && r1);
    for (int ch = 0; ch < kChannels; ++ch) {
      // The expected value is computed for run number program, so a count that restarted or
      // skipped would fail. For tester 1 in program 2 the centre is 700 + 25.5 - 0.5 * 2 = 724.5,
      // as the step starts only at run 3.
      EXPECT_EQ((*r0)[ch], SimProcessReading(s.Process(0), 0, program, ch, 700));
      EXPECT_EQ((*r1)[ch], SimProcessReading(p1, 1, program, ch, 700));
    }
    firsts.push_back(*r0);
  }
  EXPECT_NE(firsts[0], firsts[1]);
  EXPECT_NE(firsts[1], firsts[2]);
  const std::string saved = Contents();
  // The file's own lines stay where they were; the run count joins each section.
  EXPECT_NE(saved.find("[sim:0]\nnoise_sigma=4\nprocess_seed=11\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("offset=25.5\nprocess_seed=11\ndrift_per_run=-0.5\nstep_at_run=3\nstep_size=10\noutlier_rate=0.001\n"),
            std::string::npos)
      << saved;
  const auto second = saved.find("[sim:1]");
  ASSERT_NE(second, std::string::npos);
  // Cutting at the second header makes sure that this count belongs to [sim:0]. The next check
  // starts at that header for the same reason.
  EXPECT_NE(saved.substr(0, second).find("\nprocess_run=3\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nprocess_run=3\n", second), std::string::npos) << saved;

  for (const char* bad : {"noise_sigma=-1", "noise_sigma=1,2", "offset=x", "outlier_rate=1.5", "drift_per_run=1e3",
                          "process_seed=1000000", "process_run=-2", "step_at_run="}) {
    std::ofstream(file) << "[sim:0]\n" << bad << "\n";
    std::string error;
    EXPECT_EQ(MakeSimulatedTester({0}, file.string(), &error), nullptr) << bad;
    EXPECT_NE(error.find(":2: " + std::string(bad).substr(0, std::string(bad).find('=')) + " 的值无效"), std::string::npos)
        << error;
  }
}

TEST_F(SimState, BadFileIsRefusedAndLeftAlone) {
  {
    std::ofstream f(file);
    f << "[sim:0]\nFW_VER=abc\n";
  }
  std::string error;
  EXPECT_EQ(MakeSimulatedTester({0}, file.string(), &error), nullptr);
  EXPECT_NE(error.find(":2: FW_VER 的值无效"), std::string::npos) << error;
  // A refused load must not write: the user's file stays as it was, bad value included, to be
  // corrected by hand.
  EXPECT_EQ(Contents(), "[sim:0]\nFW_VER=abc\n");
}

}  // namespace
}  // namespace sondrix

// sondrix-cli's commands run in-process against the simulated tester: output, exit status, the
// trace, and state shared between separate runs through a state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliContext.h"
#include "CliRun.h"
#include "Commands.h"
#include "Gbk.h"
#include "RecordStore.h"
#include "SimBackend.h"
#include "TempDir.h"

namespace sondrix::cli {
namespace {

using test::Dispatch;
using test::RunResult;

// One run of the program: the options, then the command and its words.
RunResult Cli(GlobalOptions options, const std::string& name, const Args& args) {
  // The streams stand outside the block so that they outlive the context that writes to them.
  std::ostringstream out, err;
  int status;
  {
    // The block ends the context before the texts are read, so the result also holds whatever is
    // written while it is torn down. Two calls share no objects, only the files their options
    // name.
    CliContext ctx(std::move(options), out, err);
    status = Dispatch(ctx, name, args);
  }
  return {status, out.str(), err.str()};
}

// One run against a simulated tester the test keeps hold of.
class CliOnSim : public ::testing::Test {
 protected:
  // Returns everything in the streams since they were last emptied, so after an earlier run on the
  // same context the texts would hold both runs.
  RunResult Do(const std::string& name, const Args& args) {
    const int status = Dispatch(ctx, name, args);
    return {status, outStream.str(), errStream.str()};
  }
  // Only the texts are emptied. The simulated tester's fields and faults, and the link's counters,
  // carry over from one call to the next within a test.
  RunResult Fresh(const std::string& name, const Args& args) {
    outStream.str("");
    errStream.str("");
    return Do(name, args);
  }
  // Runs while ctx is being initialised. It notes the raw pointer before ownership passes to the
  // context, so a test can still reach the simulator afterwards.
  std::unique_ptr<SimBackend> MakeSim() {
    auto s = std::make_unique<SimBackend>(std::vector<int>{0});
    s->SetRealTimeouts(false);
    sim = s.get();
    return s;
  }

  // Not owned, and valid as long as ctx lives. It must stay declared above ctx: members are
  // initialised in order, and a later nullptr initialiser would wipe the pointer MakeSim has just
  // stored.
  SimBackend* sim = nullptr;
  std::ostringstream outStream, errStream;
  // Declared last so that it is destroyed first, while the streams it refers to still exist.
  CliContext ctx{GlobalOptions{}, outStream, errStream, MakeSim()};
};

struct GetCase {
  const char* name;
  // The whole standard output, final newline included.
  const char* printed;
};

TEST_F(CliOnSim, GetPrintsEachKindOfValue) {
  // Nothing is set beforehand, so these are the values the simulator starts with. The lower-case
  // name shows that field names match in either case, and lists print as one comma-separated line.
  const GetCase cases[] = {
      {"FW_VER", "258\n"},
      {"fw_year", "2012\n"},
      {"SERIAL_1", "SIM-0\n"},
      {"FW_LED_STATUS", "0,0,0\n"},
      {"MASK", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"},
      {"THRESHOLDHIGH", "1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,"
                        "1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100,1100\n"},
  };
  for (const GetCase& c : cases) {
    const RunResult r = Fresh("get", {c.name});
    EXPECT_EQ(r.status, kExitOk) << c.name << r.err;
    EXPECT_EQ(r.out, c.printed) << c.name;
  }
}

struct SetCase {
  Args words;          // NAME VALUE...
  const char* field;
  // Numbers first, then texts as GBK bytes; a field uses one of the two lists and leaves the other
  // empty.
  CommandValue kept;   // what the tester holds afterwards
};

TEST_F(CliOnSim, SetFollowsTheIntegerAndTextRules) {
  // The 32 numbers expected in the tester, next to the one word that is typed for them:
  // 0,1,...,30,-1. The last shows that -1 is kept as 65535 in a list too.
  std::vector<std::int32_t> ramp;
  std::string rampText;
  for (int i = 0; i < 32; ++i) {
    ramp.push_back(i == 31 ? 65535 : i);
    rampText += (i ? "," : "") + std::string(i == 31 ? "-1" : std::to_string(i));
  }
  // Numbers keep only the low bits that the field has room for: 70000 - 65536 = 4464 in 16 bits,
  // 300 - 256 = 44 in 8 bits. The clamp matters for 99999999999: its own low 16 bits would be
  // 0xE7FF, while those of 2147483647 are 0xFFFF. In the escaped texts the A is a separate
  // literal, since a hex escape would otherwise swallow it as another digit.
  const SetCase cases[] = {
      {{"RANGE_MAX", "70000"}, "RANGE_MAX", {{4464}, {}}},
      {{"FW_MONTH", "-1"}, "FW_MONTH", {{255}, {}}},
      {{"DEVICE_TYPE", "300"}, "DEVICE_TYPE", {{44}, {}}},
      {{"FW_VER", "+12"}, "FW_VER", {{12}, {}}},
      {{"FW_VER", "99999999999"}, "FW_VER", {{0xFFFF}, {}}},  // clamped to 2147483647 first
      {{"FW_LED_STATUS", "1", "2", "3"}, "FW_LED_STATUS", {{1, 2, 3}, {}}},
      {{"FW_LED_STATUS", "4,5,6"}, "FW_LED_STATUS", {{4, 5, 6}, {}}},
      {{"REFDATA", rampText}, "REFDATA", {ramp, {}}},
      {{"SERIAL_1", "\xe6\xb5\x8b\xe8\xaf\x95" "A"}, "SERIAL_1", {{}, {"\xb2\xe2\xca\xd4" "A"}}},  // 测试A in GBK
      {{"SERIAL_2", "ABCDEFGHIJKLMNOP"}, "SERIAL_2", {{}, {"ABCDEFGHIJKLMNOP"}}},  // exactly its 16 bytes
      {{"SERIAL_1", "一二三四五六七八"}, "SERIAL_1", {{}, {*Utf8ToGbk("一二三四五六七八")}}},  // 16 bytes
      {{"FW_AUTHOR", ""}, "FW_AUTHOR", {{}, {""}}},
      {{"FW_LCD_STRING", "hello", "world"}, "FW_LCD_STRING", {{}, {"hello", "world"}}},
      {{"FW_USER_ID", "u1"}, "FW_USER_ID", {{}, {"u1"}}},
  };
  for (const SetCase& c : cases) {
    const Args args = c.words;
    const RunResult r = Fresh("set", args);
    EXPECT_EQ(r.status, kExitOk) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "");
    // Looks into the simulator directly and not through a get, so that an error in reading cannot
    // hide one in writing.
    EXPECT_EQ(sim->Field(0, c.field), c.kept) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

TEST_F(CliOnSim, TextCutInsideADoubleByteCharacterStillPrints) {
  // `set` refuses what does not fit, but a tester may hold a cut text written by other means: the
  // field keeps 16 bytes, eight characters.
  ASSERT_TRUE(sim->SetField(0, "SERIAL_1", CommandValue{{}, {*Utf8ToGbk("一二三四五六七八九")}}));
  EXPECT_EQ(Fresh("get", {"SERIAL_1"}).out, "一二三四五六七八\n");
  ASSERT_TRUE(sim->SetField(0, "FW_AUTHOR", CommandValue{{}, {*Utf8ToGbk("a一二三四")}}));  // 9 bytes: cut in the last one
  // The eight bytes kept are a, three whole characters and the first half of the fourth. That lone
  // half prints as U+FFFD, and the text before it stays intact.
  EXPECT_EQ(Fresh("get", {"FW_AUTHOR"}).out, "a一二三\xef\xbf\xbd\n");
}

TEST_F(CliOnSim, SetRefusesNumbersThatAreNotWholeAndTextsThatDoNotFit) {
  // In each case words[0] is the field and words[1] exists, which the failure message below relies
  // on. For a list, only the bad element is quoted: 1,x,3 names "x".
  const struct {
    Args words;
    const char* named;  // the message names this
  } cases[] = {
      {{"FW_VER", "abc"}, "\"abc\""},
      {{"RANGE_MAX", "15OO"}, "\"15OO\""},
      {{"FW_VER", "12ab"}, "\"12ab\""},
      {{"FW_VER", " 12"}, "\" 12\""},
      {{"FW_VER", ""}, "\"\""},
      {{"FW_VER", "-"}, "\"-\""},
      {{"FW_VER", "1.5"}, "\"1.5\""},
      {{"FW_VER", "0x10"}, "\"0x10\""},
      {{"FW_LED_STATUS", "1,x,3"}, "\"x\""},
      {{"SERIAL_1", std::string(100, 'A')}, "holds 16"},
      {{"SERIAL_2", "ABCDEFGHIJKLMNOPQ"}, "holds 16"},
      {{"FW_AUTHOR", "a一二三四"}, "holds 8"},  // 9 bytes: a cut would split the last character
      {{"SERIAL_1", "一二三四五六七八九"}, "18 bytes"},
      {{"FW_LCD_STRING", "hello", std::string(17, 'w')}, "holds 16"},
  };
  // Known contents to compare with after all the refusals: a refused set must leave the field as
  // it was, not partly written.
  const CommandValue before{{258}, {}};
  ASSERT_TRUE(sim->SetField(0, "FW_VER", before));
  const auto serial1 = sim->Field(0, "SERIAL_1");
  for (const auto& c : cases) {
    const RunResult r = Fresh("set", c.words);
    EXPECT_EQ(r.status, kExitUsage) << c.words[0] << " " << c.words[1];
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
  EXPECT_EQ(sim->Field(0, "FW_VER"), before);
  EXPECT_EQ(sim->Field(0, "SERIAL_1"), serial1);
}

TEST_F(CliOnSim, UsageErrorsExitTwoAndSendNothing) {
  // Covers missing and surplus words, unknown fields, fields lacking the direction asked for,
  // wrong numbers of values, texts without a GBK form, and bad options.
  const std::vector<std::pair<std::string, Args>> bad = {
      {"get", {}},
      {"get", {"FW_VER", "extra"}},
      {"get", {"NO_SUCH"}},
      {"get", {"FW_LCD_STRING"}},  // no GET
      {"set", {}},
      {"set", {"RAWDATA", "1"}},  // no SET
      {"set", {"FW_VER"}},
      {"set", {"FW_VER", "1", "2"}},
      {"set", {"MASK", "1,2,3"}},
      {"set", {"SERIAL_1", "a", "b"}},
      {"set", {"FW_LCD_STRING", "only one"}},
      {"set", {"SERIAL_1", "\xff\xfe"}},  // not UTF-8
      {"set", {"SERIAL_1", "\xf0\x9f\x98\x80"}},  // no GBK form
      {"readings", {"--count"}},
      {"readings", {"--count", "-1"}},
      {"readings", {"--interval", "x"}},
      {"readings", {"--fast"}},
      {"list", {"x"}},
  };
  for (const auto& [name, args] : bad) {
    const RunResult r = Fresh(name, args);
    EXPECT_EQ(r.status, kExitUsage) << name << " " << (args.empty() ? "" : args[0]);
    // Besides the exit status, the message must show the usage line of the very command that was
    // typed.
    EXPECT_NE(r.err.find("usage: sondrix-cli [OPTIONS] " + name), std::string::npos) << r.err;
  }
  // Still the starting value. Had the set with two values sent its first before counting them,
  // this would be 1.
  EXPECT_EQ(sim->Field(0, "FW_VER"), (CommandValue{{258}, {}}));
}

TEST_F(CliOnSim, MuteTesterIsNoAnswer) {
  sim->SetMuted(0, true);
  RunResult r = Fresh("get", {"FW_VER"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.err, "sondrix-cli: no answer from the tester of machine 0\n");
  // All three commands that talk to the tester must end with the same status, whether they read or
  // write.
  EXPECT_EQ(Fresh("set", {"FW_VER", "1"}).status, kExitNoTester);
  EXPECT_EQ(Fresh("readings", {"--count", "1"}).status, kExitNoTester);
}

TEST_F(CliOnSim, ReadingsOneLinePerSample) {
  // A different value in each channel, so a swapped or shifted channel would change the printed
  // line.
  ChannelValues fixed{};
  for (int i = 0; i < 32; ++i) fixed[i] = static_cast<std::uint16_t>(i * 100);
  sim->FixReadings(0, fixed);
  std::string line;
  for (int i = 0; i < 32; ++i) line += (i ? " " : "") + std::to_string(i * 100);
  // An interval of 0 keeps the test from waiting between samples.
  RunResult r = Fresh("readings", {"--count", "3", "--interval", "0"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, line + "\n" + line + "\n" + line + "\n");

  r = Fresh("readings", {"--csv", "--count", "1", "--interval", "0"});
  // The same numbers serve for the CSV form once the blanks are commas. CSV output has a heading
  // line first, so the sample is what follows the first newline.
  std::replace(line.begin(), line.end(), ' ', ',');
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), line + "\n");
  // Three headings of four characters and their commas make 15.
  EXPECT_EQ(r.out.substr(0, 15), "CH00,CH01,CH02,");
}

// Several requests in one run: a doubled answer waiting before a request and an answer that came
// after its time-out are dropped, never printed as a later sample.
TEST_F(CliOnSim, ReadingsStayInStepWhenAnswersComeTwiceOrLate) {
  ChannelValues fixed{};
  for (int i = 0; i < 32; ++i) fixed[i] = static_cast<std::uint16_t>(1000 + i);
  sim->FixReadings(0, fixed);
  std::string line;
  for (int i = 0; i < 32; ++i) line += (i ? " " : "") + std::to_string(1000 + i);
  sim->SetFaults(0, {0, 0, 2});  // every 2nd answer twice
  RunResult r = Fresh("readings", {"--count", "5", "--interval", "0"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, line + "\n" + line + "\n" + line + "\n" + line + "\n" + line + "\n");
  // Five samples need at least five answers, and the second and fourth come doubled. Each is
  // followed by another request, before which the spare copy must be dropped and counted.
  EXPECT_GE(ctx.Link().StaleReports(), 2);

  sim->SetFaults(0, {0, 3, 0});  // every 3rd answer after its read timed out: asked again in step
  // Still speaks of the first run: the new faults are set, but no request has met them yet. The
  // counters belong to the link and are not reset between runs.
  EXPECT_EQ(ctx.Link().Retries(), 0) << "doubled answers need no retry";
  r = Fresh("readings", {"--count", "5", "--interval", "0"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, line + "\n" + line + "\n" + line + "\n" + line + "\n" + line + "\n");
  EXPECT_GE(ctx.Link().Retries(), 1);

  sim->SetFaults(0, {0, 1, 0});  // every answer late: no try gets its own
  r = Fresh("readings", {"--count", "5", "--interval", "0"});
  EXPECT_EQ(r.status, kExitNoTester);
  // The run may print some samples before it gives up, but every line it does print must be a true
  // one, and there must be fewer than the five asked for.
  std::istringstream printed(r.out);
  int lines = 0;
  for (std::string l; std::getline(printed, l); ++lines) EXPECT_EQ(l, line);
  EXPECT_LT(lines, 5);
  EXPECT_EQ(r.err, "sondrix-cli: The tester answers too slowly (1 s, limit 1 s)\n");
}

// check against a tester that answers well, late now and then, or not at all: a late answer is
// asked again and the unit still judged, its run keeping how many retries it took; a mute tester
// ends the check at its first silent field, one request sent.
TEST(CliCheck, LateOrMuteTester) {
  const struct {
    const char* name;
    SimFaults faults;
    bool muted;
    int status;
    const char* out;
    bool retried;  // the run has a link_retries event
  } cases[] = {
      {"well-behaved", {}, false, kExitOk, "PASS\n", false},
      {"every 3rd answer late", {0, 3, 0}, false, kExitOk, "PASS\n", true},
      {"doubled after the cleaning", {0, 0, 0, 0, 0, 2}, false, kExitOk, "PASS\n", false},
      {"mute", {}, true, kExitNoTester, "", false},
  };
  // Each case has its own directory and simulator, so the trace and the record store hold exactly
  // one run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sondrix::test::TempDir dir;
    SimBackend sim({0});
    sim.SetRealTimeouts(false);
    sim.SetFaults(0, c.faults);
    sim.SetMuted(0, c.muted);
    GlobalOptions o;
    o.simulate = true;
    o.records = dir.PathText("runs.sqlite");
    o.trace = dir.PathText("trace.txt");
    o.station = "line-3";
    o.operatorName = "li";
    const RunResult r = test::DispatchOn(sim, o, "check", {"--timeout", "5"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    std::ifstream in(dir.Path("trace.txt"));
    const std::string trace((std::istreambuf_iterator<char>(in)), {});
    int writes = 0, retries = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      // rfind with position 0 matches only at the start of the line, so the word elsewhere in a
      // line is not counted.
      writes += line.rfind("write ", 0) == 0 ? 1 : 0;
      retries += line.rfind("retry ", 0) == 0 ? 1 : 0;
    }
    // For the mute tester the single request is all that is checked; the record store is not
    // opened.
    if (c.muted) {
      EXPECT_EQ(writes, 1) << trace;
      continue;
    }
    records::RecordStore store;
    std::string error;
    ASSERT_TRUE(store.Open(o.records, records::RecordStore::Access::ReadOnly, error)) << error;
    records::RunQuery all;
    all.withEvents = true;
    const auto runs = store.Runs(all, error);
    ASSERT_TRUE(runs && runs->size() == 1u) << error;
    // Stays empty when the run has no such event, so the comparison below also proves its absence.
    // When there is one, its text must equal the number of retry lines in the trace.
    std::string kept;
    for (const records::RunEvent& e : runs->front().events)
      if (e.kind == records::kLinkRetries) kept = e.detail;
    EXPECT_EQ(kept, c.retried ? std::to_string(retries) : "") << "the run keeps the retries the trace shows";
    EXPECT_EQ(retries > 0, c.retried) << trace;
  }
}

TEST(Cli, ListWithoutATesterSaysSoAndExitsOne) {
  std::ostringstream out, err;
  // A simulator with an empty machine list stands for a computer with nothing plugged in.
  CliContext ctx(GlobalOptions{}, out, err, std::make_unique<SimBackend>(std::vector<int>{}));
  EXPECT_EQ(Dispatch(ctx, "list", {}), kExitNoTester);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "sondrix-cli: no tester attached\n");
}

TEST(Cli, ListShowsMachineManufacturerAndPath) {
  GlobalOptions o;
  o.simulate = true;
  // Deliberately not in rising order: the list keeps the order given. Machine 0 has the bare
  // manufacturer name, the others a suffix with their number.
  o.simMachines = {3, 0};
  const RunResult r = Cli(o, "list", {});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "3 VERSION2-3 sim:3\n0 VERSION2 sim:0\n");
}

TEST(Cli, ConnectSaysWhyATesterIsNotUsable) {
  std::ostringstream out, err;
  auto sim = std::make_unique<SimBackend>(std::vector<int>{0});
  // The backend's own reason must reach the user word for word, after the machine number.
  sim->RefuseOpen(0, "permission denied on sim:0: install packaging/70-sondrix.rules");
  CliContext ctx(GlobalOptions{}, out, err, std::move(sim));
  EXPECT_EQ(Dispatch(ctx, "get", {"FW_VER"}), kExitNoTester);
  EXPECT_EQ(err.str(), "sondrix-cli: tester of machine 0 present but not usable: permission denied on sim:0: "
                       "install packaging/70-sondrix.rules\n");

  // The other failure: the machine asked for is not there at all, and the message names the
  // manufacturer string that was looked for.
  GlobalOptions o;
  o.simulate = true;
  o.machine = 4;
  const RunResult r = Cli(o, "get", {"FW_VER"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.err, "sondrix-cli: no tester of machine 4 (\"VERSION2-4\") attached\n");
}

class CliFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Ok());
    options.simulate = true;
    options.simMachines = {0};
    // Only a name so far. No file exists until a run saves one, which the tests below depend on.
    options.simState = dir.PathText("sim.ini");
  }
  // A missing file reads as an empty string, so a comparison with expected contents fails instead
  // of throwing.
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  sondrix::test::TempDir dir;
  GlobalOptions options;
};

TEST_F(CliFiles, SetThenGetInASeparateRunThroughTheStateFile) {
  GlobalOptions traced = options;
  traced.trace = dir.PathText("trace.txt");
  const RunResult set = Cli(traced, "set", {"FW_VER", "258"});
  ASSERT_EQ(set.status, kExitOk) << set.err;
  // A report is 65 bytes: the four written out below and these 61 zeros.
  std::string zeros;
  for (int i = 4; i < 65; ++i) zeros += " 00";
  EXPECT_EQ(Read(dir.Path("trace.txt")), "open 0 sim:0\n"
                                     "write 00 01 29 61" + zeros + "\n"
                                     "write 00 01 02 61" + zeros + "\n"
                                     "read 00 01 02 61" + zeros + "\n");

  // 777 is not the simulator's starting value of 258, so the second run can only have it from the
  // state file.
  ASSERT_EQ(Cli(options, "set", {"FW_VER", "777"}).status, kExitOk);
  const RunResult get = Cli(options, "get", {"FW_VER"});
  EXPECT_EQ(get.status, kExitOk);
  EXPECT_EQ(get.out, "777\n");
}

TEST_F(CliFiles, UnreadableStateOrTraceIsOneLineAndExitOne) {
  {
    // The inner block closes the stream, so the text is on disk before the run reads it.
    std::ofstream f(options.simState);
    f << "garbage\n";
  }
  RunResult r = Cli(options, "get", {"FW_VER"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_NE(r.err.find("sim.ini:1:"), std::string::npos) << r.err;
  // A run that could not read the state must not save its own over it.
  EXPECT_EQ(Read(options.simState), "garbage\n") << "left for the operator to mend";
  r = Cli(options, "list", {});
  EXPECT_EQ(r.status, kExitNoTester);

  // Fresh options without a state file, so that the trace path is the only thing that can fail
  // here.
  GlobalOptions o;
  o.simulate = true;
  o.trace = (dir.Path("no-such-dir") / "trace").string();
  r = Cli(o, "get", {"FW_VER"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.err, "sondrix-cli: cannot write the trace file " + o.trace + "\n");
}

TEST_F(CliFiles, StateIsSavedOnlyAfterARunWithoutUsageErrorAndAFailedSaveExitsOne) {
  // A run that changed the tester but ended in a usage error keeps nothing of it.
  {
    std::ostringstream out, err;
    // The context is built by hand because the test chooses the status passed to Finish, which
    // decides whether the state is saved.
    CliContext ctx(options, out, err);
    ASSERT_EQ(Dispatch(ctx, "set", {"FW_VER", "300"}), kExitOk);
    EXPECT_EQ(ctx.Finish(kExitUsage), kExitUsage);
  }
  EXPECT_FALSE(std::filesystem::exists(options.simState));
  {
    std::ostringstream out, err;
    CliContext ctx(options, out, err);
    ASSERT_EQ(Dispatch(ctx, "set", {"FW_VER", "301"}), kExitOk);
    EXPECT_EQ(ctx.Finish(kExitOk), kExitOk) << err.str();
  }
  EXPECT_EQ(Cli(options, "get", {"FW_VER"}).out, "301\n");
  // The state file became read-only during the run: the change cannot be kept, and the run says so.
  {
    std::ostringstream out, err;
    CliContext ctx(options, out, err);
    // Done after the context exists and before the save, so that writing fails and not the start
    // of the run.
    std::filesystem::permissions(options.simState, std::filesystem::perms::owner_read);
    ASSERT_EQ(Dispatch(ctx, "set", {"FW_VER", "302"}), kExitOk);
    // A failed save turns a successful status into kExitNoTester, and the message names the file.
    EXPECT_EQ(ctx.Finish(kExitOk), kExitNoTester);
    EXPECT_NE(err.str().find("sim.ini"), std::string::npos) << err.str();
    std::filesystem::permissions(options.simState, std::filesystem::perms::owner_all);
    // The unsaved change survives the failed attempt, so a second Finish on the same context can
    // still write it.
    EXPECT_EQ(ctx.Finish(kExitOk), kExitOk) << "saved once it can be";
  }
}

TEST(GbkText, RoundTripAndRefusals) {
  // Six characters at two bytes each. The result is optional, so a failed conversion would fail
  // the comparison too.
  EXPECT_EQ(Utf8ToGbk("设备已经连接"), "\xc9\xe8\xb1\xb8\xd2\xd1\xbe\xad\xc1\xac\xbd\xd3");
  EXPECT_EQ(GbkToUtf8("\xc9\xe8\xb1\xb8\xd2\xd1\xbe\xad\xc1\xac\xbd\xd3"), "设备已经连接");
  EXPECT_EQ(Utf8ToGbk("plain"), "plain");
  // A lead byte with nothing after it is not complete UTF-8, and gives no value rather than a
  // shortened text.
  EXPECT_FALSE(Utf8ToGbk("\xc3"));
}

}  // namespace
}  // namespace sondrix::cli

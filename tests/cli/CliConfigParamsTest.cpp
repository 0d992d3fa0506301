// sondrix-cli's file commands run in-process: `config show` and `page write` on configuration files,
// `params read`, `params write` and `params stamp` on parameter files, against a simulated tester the
// test keeps hold of and whose exchanges it reads through a protocol trace.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "CliRun.h"
#include "PrivateProfile.h"
#include "ProtocolTrace.h"
#include "RecordingHidBackend.h"
#include "SimBackend.h"
#include "hiddata.h"

namespace sondrix::cli {
namespace {

using test::CrLf;
using test::ReadBytes;
using test::RunResult;
using test::WriteBytes;

// Builds the expected content of a field with one number per channel: `rest` everywhere, then the
// listed exceptions. The text part stays empty, so the result compares equal to a field that holds
// numbers.
CommandValue Channels(std::vector<std::pair<int, std::int32_t>> set, std::int32_t rest) {
  CommandValue v{std::vector<std::int32_t>(kChannels, rest), {}};
  for (auto [ch, value] : set) v.numbers[static_cast<std::size_t>(ch)] = value;
  return v;
}
CommandValue Number(std::int32_t n) { return CommandValue{{n}, {}}; }
CommandValue Text(std::string t) { return CommandValue{{}, {std::move(t)}}; }

// One context on one simulated tester for the whole test, as one program run per command would see
// a tester that keeps its state. Each Run() starts with empty output and an empty trace.
class CliCommands : public ::testing::Test {
 protected:
  // Real timeouts are switched off so that the tests with a mute tester do not wait for each
  // unanswered exchange.
  CliCommands() {
    auto backend = std::make_unique<SimBackend>(std::vector<int>{0});
    backend->SetRealTimeouts(false);
    // The raw pointer is taken before the move below, which leaves `backend` empty. It is valid as
    // long as ctx lives, since the context owns the backend from then on.
    sim = backend.get();
    ctx = std::make_unique<CliContext>(GlobalOptions{}, out, err, std::move(backend));
    ctx->Link().SetTrace(&trace);
  }
  // A fatal assertion returns from its function, which a constructor does not allow. Here a
  // failure also keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }

  // Only the outputs and the trace are cleared. The tester keeps what earlier runs wrote to it, so
  // a test can look at its fields after several commands.
  RunResult Run(const std::string& name, const Args& args) {
    out.str("");
    err.str("");
    traceText.str("");
    const int status = test::Dispatch(*ctx, name, args);
    return {status, out.str(), err.str()};
  }
  std::string Trace() const { return traceText.str(); }
  // True when the last run sent no report at all.
  bool NothingSent() const { return Trace().find("write") == std::string::npos; }

  // The lines are joined with CRLF, and the tests compare whole files against the same CrLf()
  // form, so a changed line ending fails like a changed value.
  std::string File(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = dir.PathText(name);
    WriteBytes(path, CrLf(lines));
    return path;
  }

  test::TempDir dir;
  // Declared before the trace and the context because members are destroyed in reverse order: both
  // still refer to these streams while they go away.
  std::ostringstream out, err, traceText;
  ProtocolTrace trace{traceText};  // outlives the context whose link writes to it
  SimBackend* sim = nullptr;       // owned by the context
  std::unique_ptr<CliContext> ctx;
};

// The same command on a context whose backend finds no tester.
RunResult RunWithoutTester(const std::string& name, const Args& args) {
  // The empty list means that no device is attached. The streams live only for this call, so their
  // text is copied into the result.
  std::ostringstream out, err;
  CliContext ctx(GlobalOptions{}, out, err, std::make_unique<SimBackend>(std::vector<int>{}));
  const int status = test::Dispatch(ctx, name, args);
  return {status, out.str(), err.str()};
}

// The first newline must also be the last character. Empty text fails, as does a second line or a
// line without its end.
bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// ---------------------------------------------------------------------------------------------
// config show

// Two pages of three; values chosen to show every conversion and the sections that must not be read.
const std::vector<std::string> kTwoPageConfig = {
    "; line 3, sensor type B",
    "[GLOBAL]",
    "COL=2",
    "ROW=1",
    "[PAGE00_OFFSET]",
    "PAGE00_OFFSETTYPE=2",
    "PAGE00_PERCENTAGE=0.7",
    "PAGE00_OFFSETUPPER= 1200 ",
    "PAGE00_OFFSETLOWER=12abc",
    "[PAGE00_REFDATA]",
    "CH00=1200",
    "ch31=-5",
    "[PAGE00_THRESHOLDHIGH]",
    "CH00=1300",
    "[PAGE00_THRESHOLDLOW]",
    "CH00=abc",
    "CH01=\"900\"",
    "[PAGE00_DATARANG]",
    "MAX=1500",
    "MIN=1",
    "[PAGE00_DATARANGE]",
    "MIN=10",
    "MAX=9999",
    "[PAGE00_MASK]",
    "CH00=1",
    "CH01=0",
    "CH02=7",
    "[PAGE01_OFFSET]",
    "PAGE01_PERCENTAGE=12.5",
    "[PAGE02_REFDATA]",
    "CH00=42",
};

// A parse error is recorded but does not stop the test; the object is then empty, and the checks
// that follow fail as well.
QJsonObject ParseJson(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
  return doc.object();
}

// An element that is not an integer becomes -99999, so a null or a string in the array cannot pass
// for a 0.
std::vector<int> Ints(const QJsonValue& array) {
  std::vector<int> v;
  for (const QJsonValue& x : array.toArray()) v.push_back(x.toInt(-99999));
  return v;
}

// The counterpart of Channels() for JSON: a full list of channels with `rest` in each one not
// named.
std::vector<int> Filled(std::vector<std::pair<int, int>> set, int rest) {
  std::vector<int> v(kChannels, rest);
  for (auto [ch, value] : set) v[static_cast<std::size_t>(ch)] = value;
  return v;
}

TEST_F(CliCommands, ConfigShowPrintsTheGridAndEveryPageRead) {
  // The file packs one oddity into almost each key: blanks, trailing letters, quotes, lower-case
  // names and a section for a page outside the grid. The checks below take them one by one.
  const std::string path = File("two.ini", kTwoPageConfig);
  const RunResult r = Run("config", {"show", path});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(NothingSent()) << "showing a file needs no tester";

  // The single-precision value read from "0.7" written as that float's shortest form, not widened
  // to a double's digits (0.699999988079071).
  EXPECT_NE(r.out.find("\"Percentage\": 0.7,"), std::string::npos) << r.out;

  const QJsonObject json = ParseJson(r.out);
  EXPECT_EQ(json["cols"].toInt(), 2);
  EXPECT_EQ(json["rows"].toInt(), 1);
  const QJsonArray pages = json["pages"].toArray();
  // COL=2 and ROW=1 make two pages. The PAGE02 section with its 42 lies beyond them and must not
  // add a third.
  ASSERT_EQ(pages.size(), 2) << "ROW × COL pages, none beyond";

  const QJsonObject p0 = pages[0].toObject();
  EXPECT_EQ(p0["page"].toInt(), 0);
  EXPECT_EQ(p0["OffsetType"].toInt(), 1) << "a flag: any non-zero is 1";
  EXPECT_EQ(static_cast<float>(p0["Percentage"].toDouble()), 0.7f);
  // Blanks around 1200 are dropped, and 12abc gives its leading digits, 12. This is more lenient
  // than the dialog's fields, where 12abc is refused.
  EXPECT_EQ(p0["OffsetUpper"].toInt(), 1200);
  EXPECT_EQ(p0["OffsetLower"].toInt(), 12);
  // The file spells the second key ch31 in lower case, so this also shows that key names are
  // matched without regard to case.
  EXPECT_EQ(Ints(p0["RefData"]), Filled({{0, 1200}, {31, -5}}, 0));
  EXPECT_EQ(Ints(p0["ThresholdHigh"]), Filled({{0, 1300}}, 0));
  // Text without leading digits, abc, reads as 0, and the quotes around 900 are stripped before
  // the conversion.
  EXPECT_EQ(Ints(p0["ThresholdLow"]), Filled({{0, 0}, {1, 900}}, 0));
  // Channel enables turned into mask bytes: enabled (non-zero) is 0, disabled or missing is 1.
  EXPECT_EQ(Ints(p0["Mask"]), Filled({{0, 0}, {1, 1}, {2, 0}}, 1));
  // Both range sections hold a MAX and a MIN, and the unwanted ones are decoys: 9999 and 1 would
  // show up here if the sections were mixed up.
  EXPECT_EQ(p0["RangeMax"].toInt(), 1500) << "MAX from the section without the final E";
  EXPECT_EQ(p0["RangeMin"].toInt(), 10) << "MIN from the section with it";

  const QJsonObject p1 = pages[1].toObject();
  EXPECT_EQ(p1["page"].toInt(), 1);
  EXPECT_EQ(static_cast<float>(p1["Percentage"].toDouble()), 12.5f);
  // Page 1 gives only a percentage and has no OFFSETTYPE key, so the flag falls to 0 like its
  // other missing numbers.
  EXPECT_EQ(p1["OffsetType"].toInt(), 0);
  EXPECT_EQ(Ints(p1["RefData"]), Filled({}, 0)) << "a page's missing keys read as 0, not as defaults";
  EXPECT_EQ(Ints(p1["Mask"]), Filled({}, 1));
  EXPECT_EQ(p1["RangeMax"].toInt(), 0);
}

TEST_F(CliCommands, ConfigShowOldFormatIsOnePageAndLeavesTheGridAlone) {
  const std::string path = File("old.ini", {
                                               "[offset]",
                                               "offsetfunction1=0",
                                               "offsetfunction2=1",
                                               "offsetvalue1=0.7",
                                               "offsetvalue_up=30",
                                               "offsetvalue_down=20",
                                               "[baseline]",
                                               "ch0=800",
                                               "ch31=900",
                                               "[upperlimit]",
                                               "ch0=1000",
                                               "[lowerlimit]",
                                               "ch0=600",
                                               "[datarange]",
                                               "maxvalue=2000",
                                               "minvalue=5",
                                               "[channelenable]",
                                               "ch_en0=1",
                                               "ch_en1=0",
                                           });
  const RunResult r = Run("config", {"show", "--old", path});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const QJsonObject json = ParseJson(r.out);
  // The old format says nothing about the grid, which is reported as null and not as 0, the value
  // an empty grid would have.
  EXPECT_TRUE(json["cols"].isNull());
  EXPECT_TRUE(json["rows"].isNull());
  const QJsonArray pages = json["pages"].toArray();
  ASSERT_EQ(pages.size(), 1);
  const QJsonObject p0 = pages[0].toObject();
  EXPECT_EQ(p0["page"].toInt(), 0);
  EXPECT_EQ(p0["OffsetType"].toInt(), 0) << "offsetfunction2 set: the offset rule";
  EXPECT_EQ(static_cast<float>(p0["Percentage"].toDouble()), 0.7f);
  EXPECT_EQ(p0["OffsetUpper"].toInt(), 30);
  EXPECT_EQ(p0["OffsetLower"].toInt(), 20);
  EXPECT_EQ(Ints(p0["RefData"]), Filled({{0, 800}, {31, 900}}, 0));
  EXPECT_EQ(Ints(p0["ThresholdHigh"]), Filled({{0, 1000}}, 0));
  EXPECT_EQ(Ints(p0["ThresholdLow"]), Filled({{0, 600}}, 0));
  // Only ch_en0=1 enables a channel. ch_en1=0 and the thirty channels without a key all end up
  // masked with 1.
  EXPECT_EQ(Ints(p0["Mask"]), Filled({{0, 0}}, 1));
  EXPECT_EQ(p0["RangeMax"].toInt(), 2000);
  EXPECT_EQ(p0["RangeMin"].toInt(), 5);

  // The same old file through the current loader: no GLOBAL, so a 0 × 0 grid and no page, not a
  // refusal.
  const RunResult asCurrent = Run("config", {"show", path});
  ASSERT_EQ(asCurrent.status, kExitOk) << asCurrent.err;
  const QJsonObject empty = ParseJson(asCurrent.out);
  // The default of -1 separates a real 0 from a missing or null member, which toInt() alone would
  // also turn into 0.
  EXPECT_EQ(empty["cols"].toInt(-1), 0);
  EXPECT_EQ(empty["rows"].toInt(-1), 0);
  EXPECT_TRUE(empty["pages"].isArray());
  EXPECT_TRUE(empty["pages"].toArray().isEmpty());
}

struct RefusedFile {
  const char* name;
  std::vector<std::string> lines;  // empty: no file at all
  const char* counts;              // a piece of the reason that names the counts ("" to skip)
};

TEST_F(CliCommands, RefusedFileIsOneLineOnStandardErrorAndExitOne) {
  // The last grid is refused for its product: 10 × 6 is 60 pages, and the reason has to name that
  // number. The empty list of lines stands for a file that does not exist.
  const RefusedFile cases[] = {
      {"cols11.ini", {"[GLOBAL]", "COL=11", "ROW=1"}, "11"},
      {"rowsneg.ini", {"[GLOBAL]", "COL=2", "ROW=-1"}, "-1"},
      {"sixty.ini", {"[GLOBAL]", "COL=10", "ROW=6"}, "60"},
      {"missing.ini", {}, ""},
  };
  for (const RefusedFile& c : cases) {
    const std::string path = c.lines.empty() ? dir.PathText(c.name) : File(c.name, c.lines);
    // Both commands read the same kind of file, and each has to refuse it before it touches the
    // tester.
    for (const std::string verb : {"config", "page"}) {
      const Args args = verb == "config" ? Args{"show", path} : Args{"write", path};
      const RunResult r = Run(verb, args);
      // The exit status for a missing tester also serves for a file that cannot be used; the text
      // on standard error tells the two apart.
      EXPECT_EQ(r.status, kExitNoTester) << verb << " " << c.name;
      EXPECT_EQ(r.out, "") << c.name;
      EXPECT_TRUE(OneLine(r.err)) << c.name << ": " << r.err;
      EXPECT_NE(r.err.find(c.name), std::string::npos) << "names the file: " << r.err;
      // An empty `counts` is found in any text, so the missing file passes this check without a
      // number.
      EXPECT_NE(r.err.find(c.counts), std::string::npos) << "names the counts: " << r.err;
      EXPECT_TRUE(NothingSent()) << verb << " " << c.name;
    }
  }
  // A folder cannot be read as a file either.
  const RunResult folder = Run("config", {"show", dir.PathText("")});
  EXPECT_EQ(folder.status, kExitNoTester);
  EXPECT_TRUE(OneLine(folder.err)) << folder.err;
  // Nor can anything but a regular file of at most 16 MiB: a FIFO would block, /dev/zero never end.
  ASSERT_EQ(::mkfifo(dir.Path("fifo.ini").c_str(), 0600), 0);
  { std::ofstream{dir.Path("huge.ini")}; }
  // truncate() extends the file without writing its content, so the test gets a size of 17 × 1024
  // × 1024 = 17825792 bytes at almost no cost.
  ASSERT_EQ(::truncate(dir.Path("huge.ini").c_str(), 17 * 1024 * 1024), 0);
  const std::pair<std::string, const char*> odd[] = {
      {dir.PathText("fifo.ini"), "FIFO"}, {"/dev/zero", "device"}, {dir.PathText("huge.ini"), "17825792 bytes"}};
  for (const auto& [path, reason] : odd) {
    // The first word is the command and the rest are its arguments, split again in the call below.
    // All commands that read a file are tried, since each could otherwise hang on the FIFO.
    for (const Args& args : {Args{"config", "show", path}, Args{"page", "write", path}, Args{"params", "write", path},
                             Args{"params", "stamp", path}, Args{"params", "read", path}}) {
      const RunResult r = Run(args[0], Args(args.begin() + 1, args.end()));
      EXPECT_EQ(r.status, kExitNoTester) << args[0] << " " << path;
      EXPECT_TRUE(OneLine(r.err)) << r.err;
      EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
      EXPECT_TRUE(NothingSent()) << args[0] << " " << path;
    }
  }
  // Looked at once after all the refusals: the references are still the simulated tester's
  // defaults, so no write got through.
  EXPECT_EQ(sim->Field(0, "REFDATA"), SimDefaultField("REFDATA", 0)) << "the tester untouched";
}

TEST_F(CliCommands, UsageErrorsExitTwoWithTheUsageAndSendNothing) {
  const std::string good = File("good.ini", kTwoPageConfig);
  // The file is a good one throughout, so what is refused is the command line alone. Page numbers
  // must be whole numbers in range: -1, 50 and 1x are all turned down.
  const std::vector<std::pair<std::string, Args>> bad = {
      {"config", {}},
      {"config", {"frob", good}},
      {"config", {"show"}},
      {"config", {"show", good, good}},
      {"config", {"show", good, "--page", "1"}},  // show takes no page
      {"config", {"show", good, "--new"}},
      {"page", {}},
      {"page", {"read", good}},
      {"page", {"write"}},
      {"page", {"write", good, "--page"}},
      {"page", {"write", good, "--page", "50"}},
      {"page", {"write", good, "--page", "-1"}},
      {"page", {"write", good, "--page", "1x"}},
      {"params", {}},
      {"params", {"frob", good}},
      {"params", {"read"}},
      {"params", {"read", good, good}},
      {"params", {"stamp"}},
      {"params", {"write"}},
      {"params", {"write", "--auto-increase"}},
      {"params", {"write", good, good}},
      {"params", {"write", good, "--fast"}},
  };
  // Some of these lines name params write or stamp style commands with extra words, so the file is
  // compared to show that none of them changed it.
  const std::string before = ReadBytes(good);
  for (const auto& [name, args] : bad) {
    std::string words = name;
    for (const std::string& a : args) words += " " + a;
    const RunResult r = Run(name, args);
    EXPECT_EQ(r.status, kExitUsage) << words;
    EXPECT_EQ(r.out, "") << words;
    EXPECT_NE(r.err.find("usage: sondrix-cli [OPTIONS] " + name), std::string::npos) << words << ": " << r.err;
    EXPECT_TRUE(NothingSent()) << words;
  }
  EXPECT_EQ(ReadBytes(good), before);
}

// ---------------------------------------------------------------------------------------------
// page write

TEST_F(CliCommands, PageWriteSendsTheSixSetsInOrderWithTheirBytes) {
  std::vector<std::string> lines = kTwoPageConfig;
  // The values test the cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. 0x10 is not
  // read as hexadecimal; its digits stop at the x, which gives 0.
  lines.insert(lines.end(), {"[PAGE01_REFDATA]", "CH00=70000", "CH01=-1", "CH31=0x10",
                             "[PAGE01_THRESHOLDHIGH]", "CH05=1234", "[PAGE01_THRESHOLDLOW]", "CH05=4321",
                             "[PAGE01_MASK]", "CH03=1", "[PAGE01_DATARANG]", "MAX=70000",
                             "[PAGE01_DATARANGE]", "MIN=-1"});
  const std::string path = File("two.ini", lines);

  RunResult r = Run("page", {"write", path, "--page", "1"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "page 1 of " + path + " written to machine 0\n");
  // Mask, upper thresholds, lower thresholds, references, range max, range min.
  EXPECT_EQ(test::CommandCodes(Trace()), (std::vector<std::string>{"31", "11", "21", "02", "d7", "d9"}));

  // Each value goes in as its low 16 bits.
  EXPECT_EQ(sim->Field(0, "REFDATA"), Channels({{0, 4464}, {1, 65535}, {31, 0}}, 0));
  EXPECT_EQ(sim->Field(0, "THRESHOLDHIGH"), Channels({{5, 1234}}, 0));
  EXPECT_EQ(sim->Field(0, "THRESHOLDLOW"), Channels({{5, 4321}}, 0));
  // CH03=1 enables channel 3 and becomes mask 0. The other channels have no key and are sent as 1,
  // masked.
  EXPECT_EQ(sim->Field(0, "MASK"), Channels({{3, 0}}, 1));
  EXPECT_EQ(sim->Field(0, "RANGE_MAX"), Number(4464));
  EXPECT_EQ(sim->Field(0, "RANGE_MIN"), Number(65535));

  // The second report of SET_RANGE_MAX byte for byte: the request with the value big-endian at 22.
  HidReport rangeMax{};
  // The value 70000 goes out as 4464, which is 0x1170, so byte 22 holds 0x11 and byte 23 holds
  // 0x70.
  rangeMax[1] = 0x01;
  rangeMax[2] = 0x29;
  rangeMax[3] = 0xD7;
  rangeMax[22] = 0x11;
  rangeMax[23] = 0x70;
  // Searching for the joined text demands that the two writes follow each other directly and that
  // a read comes next. Looking for each line alone would not prove the order.
  EXPECT_NE(Trace().find("write " + ProtocolTrace::Hex(RequestReport(0xD7)) + "\nwrite " +
                         ProtocolTrace::Hex(rangeMax) + "\nread "),
            std::string::npos)
      << Trace();

  // The default page is 0; its reference values reach the tester big-endian from byte 1.
  r = Run("page", {"write", path});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  // -5 as 16 bits is 65531. The mask below shows that CH02=7 counts as enabled, like any other
  // non-zero number.
  EXPECT_EQ(sim->Field(0, "REFDATA"), Channels({{0, 1200}, {31, 65531}}, 0));
  EXPECT_EQ(sim->Field(0, "MASK"), Channels({{0, 0}, {2, 0}}, 1));
  EXPECT_EQ(sim->Field(0, "RANGE_MAX"), Number(1500));
  EXPECT_EQ(sim->Field(0, "RANGE_MIN"), Number(10));
  // Channel k takes bytes 1 + 2k and 2 + 2k, so channel 31 ends the report at bytes 63 and 64.
  // 1200 is 0x04B0 and -5 is 0xFFFB.
  HidReport ref{};
  ref[1] = 0x04;  // 1200
  ref[2] = 0xB0;
  ref[63] = 0xFF;  // -5
  ref[64] = 0xFB;
  EXPECT_NE(Trace().find("write " + ProtocolTrace::Hex(ref) + "\n"), std::string::npos) << Trace();
}

TEST_F(CliCommands, PageWriteOldFormatSendsItsOnePage) {
  const std::string path = File("old.ini", {"[baseline]", "ch0=800", "[datarange]", "maxvalue=2000", "minvalue=5",
                                            "[channelenable]", "ch_en0=1"});
  // The file lacks the threshold sections, which is no reason to refuse it: a page is sent with
  // the values the file gives.
  RunResult r = Run("page", {"write", "--old", path});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(sim->Field(0, "REFDATA"), Channels({{0, 800}}, 0));
  EXPECT_EQ(sim->Field(0, "MASK"), Channels({{0, 0}}, 1));
  EXPECT_EQ(sim->Field(0, "RANGE_MAX"), Number(2000));

  // The old format holds page 0 only: asking for another sends nothing.
  r = Run("page", {"write", "--old", path, "--page", "1"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  EXPECT_TRUE(NothingSent());
}

TEST_F(CliCommands, PageWriteOfAPageTheFileDoesNotGiveSendsNothing) {
  const std::string path = File("two.ini", kTwoPageConfig);  // pages 0 and 1
  const RunResult r = Run("page", {"write", path, "--page", "2"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  // The message gives the valid pages as well, counted from 0, so two pages read as 0..1.
  EXPECT_EQ(r.err, "sondrix-cli: " + path + " gives no page 2 (it gives pages 0..1)\n");
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(sim->Field(0, "REFDATA"), SimDefaultField("REFDATA", 0));
}

TEST_F(CliCommands, PageWriteWithoutATesterOrWithAMuteOneExitsOne) {
  const std::string path = File("two.ini", kTwoPageConfig);
  RunResult r = RunWithoutTester("page", {"write", path});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sondrix-cli: no tester of machine 0 (\"VERSION2\") attached\n");

  // A mute tester is attached but does not answer, so the command gets past the search for a
  // device and fails at the exchange, with a different message.
  sim->SetMuted(0, true);
  r = Run("page", {"write", path});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sondrix-cli: the tester of machine 0 did not take page 0\n");
}

// ---------------------------------------------------------------------------------------------
// params

const std::vector<std::string> kParamFile = {
    "; unit settings for line 3",
    "[OTHER]",
    "x=1",
    "[PARAMETER]",
    "GET_SERIAL_1=SN1-0001",
    "GET_SERIAL_2=AB-20240607#0041",
    "GET_FW_VER=513",
    "GET_FW_YEAR=2024",
    "GET_FW_MONTH=6",
    "GET_FW_DATE=7",
    "GET_RAWDATA_SPEED=300",
    "GET_FW_RUNOFF_TYPE=1",
    "GET_FW_AUTHOR=author-long",
    "GET_FW_LCD_LOGO=LOGO",
    "GET_RANGE_MAX=70000",
    "GET_RANGE_MIN=-1",
    "GET_DEVICE_TYPE=3",
    "GET_FW_USER_ID=user",
    "[AFTER]",
    "y=2",
};

TEST_F(CliCommands, ParamsReadFillsTheParameterSectionAndKeepsTheRest) {
  // The literal is split before the A because A is a hexadecimal digit and would otherwise be
  // taken into the escape \xd4.
  ASSERT_TRUE(sim->SetField(0, "SERIAL_1", Text("\xb2\xe2\xca\xd4" "A")));  // GBK bytes, kept as they are
  ASSERT_TRUE(sim->SetField(0, "SERIAL_2", Text("AB#0007")));
  ASSERT_TRUE(sim->SetField(0, "FW_VER", Number(65535)));
  // The tester holds 3, but the file below gets GET_FW_RUNOFF_TYPE=1: this parameter is handled as
  // a flag, so any non-zero answer is written as 1.
  ASSERT_TRUE(sim->SetField(0, "FW_RUNOFF_TYPE", Number(3)));
  // An empty text is still an answer. The key is written with nothing after the equals sign and is
  // not left out.
  ASSERT_TRUE(sim->SetField(0, "FW_USER_ID", Text("")));
  // One key already exists and one, Note, is unknown to the command. Together they show that a
  // known key is replaced in place and a foreign one survives.
  const std::string path = File("params.ini", {"; keep me", "[OTHER]", "x=1", "[PARAMETER]", "GET_FW_VER=1",
                                               "Note=keep", "[AFTER]", "y=2"});

  const RunResult r = Run("params", {"read", path});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  // The terminal gets UTF-8, the file code page 936.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
            "GET_SERIAL_1=\xe6\xb5\x8b\xe8\xaf\x95" "A\nGET_SERIAL_2=AB#0007\n");  // 测试A
  // The existing key changes in its line; the new ones follow the section's last key, in the
  // panel's order; everything else stays.
  EXPECT_EQ(ReadBytes(path), CrLf({"; keep me", "[OTHER]", "x=1", "[PARAMETER]", "GET_FW_VER=65535", "Note=keep",
                                   "GET_SERIAL_1=\xb2\xe2\xca\xd4" "A", "GET_SERIAL_2=AB#0007", "GET_FW_YEAR=2012",
                                   "GET_FW_MONTH=6", "GET_FW_DATE=18", "GET_RAWDATA_SPEED=10",
                                   "GET_FW_RUNOFF_TYPE=1", "GET_FW_AUTHOR=SONDRIX", "GET_FW_LCD_LOGO=KALVOMETRICS",
                                   "GET_RANGE_MAX=1500", "GET_RANGE_MIN=10", "GET_DEVICE_TYPE=1",
                                   "GET_FW_USER_ID=", "[AFTER]", "y=2"}));
  // Fourteen GETs in the panel's order, nothing else.
  EXPECT_EQ(test::CommandCodes(Trace()), (std::vector<std::string>{"40", "50", "60", "70", "80", "90", "f1", "d6",
                                                                    "a0", "d0", "d8", "da", "dc", "e0"}));
}

TEST_F(CliCommands, ParamsReadThatFailsLeavesTheFileAsItWas) {
  const std::string path = File("params.ini", kParamFile);
  const std::string before = ReadBytes(path);

  // The very first GET goes unanswered. Values are written to the file only after the reading
  // succeeded, so a failure cannot leave half of them behind.
  sim->SetMuted(0, true);
  RunResult r = Run("params", {"read", path});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("sondrix-cli: params read: GET_SERIAL_1: no answer from the tester\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the file was not changed"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(path), before);

  r = RunWithoutTester("params", {"read", path});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  EXPECT_EQ(ReadBytes(path), before);
  // Here the file does not exist beforehand. ReadBytes() answers "<missing>" for such a path,
  // which tells it apart from an empty file.
  r = RunWithoutTester("params", {"read", dir.PathText("new.ini")});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(ReadBytes(dir.PathText("new.ini")), "<missing>") << "no file made from nothing";
}

TEST_F(CliCommands, ParamsWriteRunsAllSetInOrderAndLeavesTheFileAlone) {
  const std::string path = File("params.ini", kParamFile);
  // Kept for the comparison after the run: without --auto-increase, params write only reads the
  // file.
  const std::string before = ReadBytes(path);

  const RunResult r = Run("params", {"write", path});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");
  // Fourteen SETs; serial number 2 is read back right after its SET.
  EXPECT_EQ(test::CommandCodes(Trace()), (std::vector<std::string>{"41", "51", "50", "61", "71", "81", "91", "f2",
                                                                    "d5", "a1", "d1", "d7", "d9", "db", "e1"}));
  // Without Auto Increase the running number is only rewritten, not counted on.
  EXPECT_EQ(r.out, "GET_SERIAL_2=AB-20240607#0041\n");
  EXPECT_EQ(ReadBytes(path), before);

  EXPECT_EQ(sim->Field(0, "SERIAL_1"), Text("SN1-0001"));
  EXPECT_EQ(sim->Field(0, "SERIAL_2"), Text("AB-20240607#0041"));
  EXPECT_EQ(sim->Field(0, "FW_VER"), Number(513));
  EXPECT_EQ(sim->Field(0, "FW_YEAR"), Number(2024));
  EXPECT_EQ(sim->Field(0, "FW_MONTH"), Number(6));
  EXPECT_EQ(sim->Field(0, "FW_DATE"), Number(7));
  EXPECT_EQ(sim->Field(0, "RAWDATA_SPEED"), Number(44));  // 300: its low 8 bits
  EXPECT_EQ(sim->Field(0, "FW_RUNOFF_TYPE"), Number(1));
  EXPECT_EQ(sim->Field(0, "FW_AUTHOR"), Text("author-l"));  // cut to 8 bytes
  EXPECT_EQ(sim->Field(0, "FW_LCD_LOGO"), Text("LOGO"));
  // 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and -1 in the line below becomes 65535. The
  // speed above keeps only 8 bits, 300 - 256 = 44.
  EXPECT_EQ(sim->Field(0, "RANGE_MAX"), Number(4464));
  EXPECT_EQ(sim->Field(0, "RANGE_MIN"), Number(65535));
  EXPECT_EQ(sim->Field(0, "DEVICE_TYPE"), Number(3));
  EXPECT_EQ(sim->Field(0, "FW_USER_ID"), Text("user"));
}

TEST_F(CliCommands, ParamsWriteWithAutoIncreaseTwiceGivesConsecutiveNumbersKeptInTheFile) {
  const std::string path = File("params.ini", kParamFile);
  std::vector<std::string> expected = kParamFile;

  // The count goes on through the file: the first run turns 0041 into 0042 and stores it, and the
  // second starts from there. No state inside the program is needed for it.
  for (const char* serial : {"AB-20240607#0042", "AB-20240607#0043"}) {
    const RunResult r = Run("params", {"write", path, "--auto-increase"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, std::string("GET_SERIAL_2=") + serial + "\n");
    EXPECT_EQ(sim->Field(0, "SERIAL_2"), Text(serial));
    // Index 5 is the GET_SERIAL_2 line of kParamFile. Adding a line above it means changing this
    // index here and in the other tests that use it.
    expected[5] = std::string("GET_SERIAL_2=") + serial;
    EXPECT_EQ(ReadBytes(path), CrLf(expected)) << "only serial number 2 changes, in its line";
  }
}

TEST_F(CliCommands, ParamsWriteRefusesAnIncreasedSerialThatWouldNotFit) {
  // #9999 + 1 makes 17 bytes: cut to the tester's 16, every later unit would end alike.
  std::vector<std::string> lines = kParamFile;
  // Eleven letters, the # and four digits fill the 16 bytes exactly, so the number fits now and
  // only its successor, ABCDEFGHIJK#10000, does not.
  lines[5] = "GET_SERIAL_2=ABCDEFGHIJK#9999";
  const std::string path = File("params.ini", lines);
  const std::string before = ReadBytes(path);
  // Taken before the run, so the comparison holds for whatever number the simulated tester starts
  // with.
  const auto serialBefore = sim->Field(0, "SERIAL_2");
  const RunResult r = Run("params", {"write", path, "--auto-increase"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_NE(r.err.find("shorten its prefix"), std::string::npos) << r.err;
  EXPECT_EQ(sim->Field(0, "SERIAL_2"), serialBefore);
  EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(CliCommands, ParamsWriteToAMuteTesterNamesTheFailedStepAndKeepsTheNumberItSent) {
  // The next number is in the file before it goes out: whether or not the mute tester took it, the
  // next unit gets the number after it.
  const std::string path = File("params.ini", kParamFile);
  std::vector<std::string> expected = kParamFile;
  expected[5] = "GET_SERIAL_2=AB-20240607#0042";
  sim->SetMuted(0, true);
  RunResult r = Run("params", {"write", path, "--auto-increase"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_EQ(r.out, "");
  // rfind() with position 0 looks only at the start of the text, so this demands that the message
  // comes first. The failure at SET_SERIAL_1 did not end the run, since serial number 2 was sent
  // afterwards.
  EXPECT_EQ(r.err.rfind("sondrix-cli: params write: SET_SERIAL_1: no answer from the tester\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("sondrix-cli: params write: serial number 2 AB-20240607#0042 was sent but not verified; "
                       "the file keeps AB-20240607#0042 for the next unit\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadBytes(path), CrLf(expected)) << "only serial number 2 changes, in its line";

  // Without Auto Increase the file is never written.
  const std::string before = ReadBytes(path);
  // The tester is still mute and the file now holds 0042. Without the option the number is not
  // raised, so the bytes stay the same even though the run fails.
  r = Run("params", {"write", path});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_NE(r.err.find("; the file was not changed\n"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(CliCommands, ParamsWriteOfAFileThatGivesNoParametersSendsNothing) {
  // Missing, a folder, or the wrong file: without [PARAMETER] All Set would blank every parameter.
  const std::string configFile = File("config.ini", kTwoPageConfig);
  // The configuration file is readable and well formed but has no PARAMETER section, so it has to
  // be caught by its content and not by a failed read.
  for (const std::string& path : {dir.PathText("none.ini"), dir.PathText(""), configFile}) {
    const std::string before = ReadBytes(path);
    for (const Args& args : {Args{"write", path}, Args{"write", path, "--auto-increase"}}) {
      const RunResult r = Run("params", args);
      EXPECT_EQ(r.status, kExitNoTester) << path;
      EXPECT_EQ(r.out, "") << path;
      EXPECT_TRUE(OneLine(r.err)) << r.err;
      // The part after the last slash is the file's name. For a path that ends in a slash it is
      // empty, and the check then passes by itself.
      EXPECT_NE(r.err.find(path.substr(path.rfind('/') + 1)), std::string::npos) << "names the file: " << r.err;
      EXPECT_TRUE(NothingSent()) << path;
      EXPECT_EQ(ReadBytes(path), before) << path;
    }
  }
  EXPECT_EQ(sim->Field(0, "SERIAL_1"), SimDefaultField("SERIAL_1", 0));
  EXPECT_EQ(sim->Field(0, "FW_VER"), SimDefaultField("FW_VER", 0));
}

TEST_F(CliCommands, ParamsWriteRefusesAFileItCouldNotKeepTheNumberInAndSendsNothing) {
  // Each case takes an ordinary parameter file and lets `make` turn it into one whose number could
  // not be kept, then names a word the reason must contain.
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      // Root could write it, but its owner made it read-only: refused also as root.
      {"read-only", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0444), 0); }, "read-only"},
      {"hard link", [this](const std::string& p) { std::filesystem::create_hard_link(p, dir.Path("twin.ini")); },
       "hard links"},
  };
  for (const auto& c : cases) {
    // Adds the case name to each failure below, as the assertions in the loop do not name it
    // themselves.
    SCOPED_TRACE(c.name);
    const std::string path = File(std::string(c.name) + ".ini", kParamFile);
    c.make(path);
    // Owner, mode and inode are noted besides the bytes, because a file replaced by an identical
    // copy would pass a comparison of contents alone.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string bytes = ReadBytes(path);
    const RunResult r = Run("params", {"write", path, "--auto-increase"});
    EXPECT_EQ(r.status, kExitNoTester);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
    EXPECT_TRUE(NothingSent());
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The same inode means that it is still the same file and not a new one renamed over it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadBytes(path), bytes);
  }
}

TEST_F(CliCommands, ParamsWriteAsRootKeepsTheOperatorsFile) {
  // Giving a file to another user takes root rights, so the case is skipped for ordinary users
  // instead of failing.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const std::string path = File("params.ini", kParamFile);
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const RunResult r = Run("params", {"write", path, "--auto-increase"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // st_mode also holds the file type; the mask leaves only the permission bits and the set-id and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(PrivateProfile::Parse(ReadBytes(path)).Get("PARAMETER", "GET_SERIAL_2"), "AB-20240607#0042");
}

TEST_F(CliCommands, ParamsWriteRefusesASectionLackingKeysAndNamesThem) {
  std::vector<std::string> lines = kParamFile;
  // Replaces the GET_FW_VER line. A similar name does not count as the key, so it has to be
  // reported as lacking.
  lines[6] = "GET_FW_VERSION=513";  // misspelt
  // Erased after the edit above, since removing a line shifts the index of all lines behind it.
  lines.erase(lines.begin() + 16);   // GET_DEVICE_TYPE gone
  const std::string path = File("params.ini", lines);
  const std::string before = ReadBytes(path);
  const RunResult r = Run("params", {"write", path, "--auto-increase"});
  EXPECT_EQ(r.status, kExitNoTester);
  EXPECT_TRUE(OneLine(r.err)) << r.err;
  // Both missing keys stand in one message, in the order of the parameters, so the operator can
  // mend the file in one go.
  EXPECT_NE(r.err.find("lacks GET_FW_VER, GET_DEVICE_TYPE; nothing was sent"), std::string::npos) << r.err;
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(CliParams, UnverifiedSerialNumberStaysInTheFileForTheNextUnit) {
  // A tester that takes every SET but never answers GET_SERIAL_2: the new number went out and what
  // the tester holds is unknown, so the file keeps the number sent: the next unit gets the one
  // after it (a number may be skipped, never issued twice).
  testing::RecordingHidBackend* fake = nullptr;
  // As in the fixture, a plain pointer is kept for setting the fake up, while the context becomes
  // the owner further down.
  auto backend = std::make_unique<testing::RecordingHidBackend>();
  fake = backend.get();
  fake->devices.push_back(testing::RecordingHidBackend::Tester("fake:0", L"VERSION2"));
  // A SET goes out as two reports, the request and then the data. The second has data where the
  // first has its command code, so this flag keeps it from being decoded as a command.
  bool secondReportNext = false;
  fake->respond = [&secondReportNext](const HidReport& written) -> std::optional<HidReport> {
    if (secondReportNext) {
      secondReportNext = false;
      return written;
    }
    // Byte 3 of a request holds the command code, which decides between SET and GET here.
    const CommandSpec* spec = FindCommandByCode(written[3]);
    if (spec && spec->direction == CommandDirection::Set) {
      secondReportNext = true;
      // The request of a SET gets no answer of its own; the answer is due after the data report,
      // which is echoed above.
      return std::nullopt;
    }
    // The only command left unanswered. The other GETs and the data report of each SET are echoed,
    // which the program takes as an answer.
    if (written[3] == FindCommand("GET_SERIAL_2")->code) return std::nullopt;
    return written;
  };
  test::TempDir dir;
  const std::string path = dir.PathText("params.ini");
  WriteBytes(path, CrLf(kParamFile));
  const std::string before = ReadBytes(path);

  std::ostringstream out, err;
  CliContext ctx(GlobalOptions{}, out, err, std::move(backend));
  EXPECT_EQ(test::Dispatch(ctx, "params", {"write", path, "--auto-increase"}), kExitNoTester);
  EXPECT_NE(err.str().find("params write: GET_SERIAL_2: no answer from the tester\n"), std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("params write: serial number 2 could not be verified\n"), std::string::npos)
      << err.str();
  // The fault must lie in the reading back alone. If the SET were named as failed too, the test
  // would be covering the mute tester again.
  EXPECT_EQ(err.str().find("SET_SERIAL_2"), std::string::npos) << "the SET itself went through";
  EXPECT_NE(err.str().find("params write: serial number 2 AB-20240607#0042 was sent but not verified"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(out.str(), "");
  std::vector<std::string> expected = kParamFile;
  expected[5] = "GET_SERIAL_2=AB-20240607#0042";
  EXPECT_NE(ReadBytes(path), before);
  EXPECT_EQ(ReadBytes(path), CrLf(expected));
}

// tm_year counts from 1900 and tm_mon from 0, so 124, 5 and 7 give -20240607. The dash belongs to
// the stamp, between the prefix and the date.
std::string Stamp(const std::tm& t) {
  char text[48];
  std::snprintf(text, sizeof text, "-%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}
// Uses the local time zone, as the command does, so the two agree also in the hours when the UTC
// date is a different one.
std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

TEST(CliParams, StampPutsTodaysLocalDateIntoSerialNumberTwoWithoutATester) {
  test::TempDir dir;
  const std::string path = dir.PathText("params.ini");
  WriteBytes(path, CrLf(kParamFile));

  // The clock is read on both sides of the command, because the date may change while it runs.
  const std::tm before = LocalNow();
  const RunResult r = RunWithoutTester("params", {"stamp", path});
  const std::tm after = LocalNow();
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.err, "");

  // Either side of midnight, the command used one of the two days.
  const std::string value = PrivateProfile::Parse(ReadBytes(path)).Get("PARAMETER", "GET_SERIAL_2");
  // Prefix AB and running number #0041 stay as they were in the file; only the date between them
  // is exchanged.
  const std::string today = "AB" + Stamp(after) + "#0041";
  EXPECT_TRUE(value == today || value == "AB" + Stamp(before) + "#0041") << value;
  EXPECT_EQ(r.out, "GET_SERIAL_2=" + value + "\n");
  std::vector<std::string> expected = kParamFile;
  expected[5] = "GET_SERIAL_2=" + value;
  EXPECT_EQ(ReadBytes(path), CrLf(expected)) << "nothing else in the file changes";

  // A file that cannot be read is not made up.
  const RunResult missing = RunWithoutTester("params", {"stamp", dir.PathText("none.ini")});
  // Stamping edits an existing number, so a missing file is an error, and no new file with a bare
  // date appears in its place.
  EXPECT_EQ(missing.status, kExitNoTester);
  EXPECT_TRUE(OneLine(missing.err)) << missing.err;
  EXPECT_EQ(ReadBytes(dir.PathText("none.ini")), "<missing>");
}

}  // namespace
}  // namespace sondrix::cli

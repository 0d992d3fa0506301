// What the link does when exchanges go wrong: no device, time-outs, failed writes, stale input
// reports; and the exact lines of the protocol trace.
#include <gtest/gtest.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProtocolTrace.h"
#include "RecordingHidBackend.h"
#include "TempDir.h"
#include "hiddata.h"

namespace sondrix {
namespace {

using testing::RecordingHidBackend;

HidReport Answer(std::uint8_t b1, std::uint8_t b2) {
  HidReport r{};
  r[1] = b1;
  r[2] = b2;
  return r;
}

class LinkFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.devices.push_back(RecordingHidBackend::Tester("/dev/hidraw7", L"VERSION2"));
    link.SetTrace(&trace);
  }
  void AnswerEveryWrite(HidReport answer) {
    fake.respond = [answer](const HidReport&) { return answer; };
  }

  RecordingHidBackend fake;
  std::ostringstream out;
  ProtocolTrace trace{out};
  hiddata_ex link{fake};
};

TEST_F(LinkFaults, WithoutADeviceNothingIsSentAndReceiveBufferStays) {
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_FALSE(link.ReadReport());
  EXPECT_EQ(link.ReceiveBuffer(), HidReport{});
  EXPECT_TRUE(fake.writes.empty());
  std::string request = "00 01 29 60";
  for (int i = 4; i < 65; ++i) request += " 00";
  EXPECT_EQ(out.str(), "write-failed " + request + "\nread-failed\n");
}

TEST_F(LinkFaults, EveryCommandAfterATimeOutIsSentAndAwaitedAgain) {
  ASSERT_TRUE(link.OpenMachine(0));
  AnswerEveryWrite(Answer(0x01, 0x02));
  ASSERT_EQ(link.GET_FW_VER(), 258);
  const HidReport before = link.ReceiveBuffer();

  fake.respond = nullptr;  // mute
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_EQ(link.ReceiveBuffer(), before) << "a failed read keeps the previous report";
  EXPECT_FALSE(link.Responsive());
  EXPECT_EQ(link.LateAnswerMs(), 0);
  // Its own read, then the out-of-step wait for a late answer, at most the time-out once more.
  ASSERT_EQ(fake.waits.size(), 3u);
  EXPECT_EQ(fake.waits[1], kDefaultTimeoutMs);
  EXPECT_GT(fake.waits[2], kDefaultTimeoutMs - 50);
  EXPECT_LE(fake.waits[2], kDefaultTimeoutMs);

  // No fail-fast: the next commands go out and wait for their own answers.
  const auto writes = fake.writes.size();
  EXPECT_FALSE(link.GET_SERIAL_1());
  EXPECT_FALSE(link.SET_FW_VER(1));
  EXPECT_EQ(fake.writes.size(), writes + 3) << "GET request, SET request and its data report";
  ASSERT_EQ(fake.waits.size(), 7u);
  EXPECT_EQ(fake.waits[3], kDefaultTimeoutMs);
  EXPECT_EQ(fake.waits[5], kDefaultTimeoutMs);

  // The tester answers again: no new search needed.
  AnswerEveryWrite(Answer(0x00, 0x07));
  EXPECT_EQ(link.GET_FW_VER(), 7);
  EXPECT_TRUE(link.Responsive());
}

TEST_F(LinkFaults, TimeOutIsTheLinksSetting) {
  ASSERT_TRUE(link.OpenMachine(0));
  link.SetTimeout(75);
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_EQ(fake.lastTimeoutMs, 75);
}

TEST_F(LinkFaults, CancelledLinkStartsNothingButFinishesNothingHalfway) {
  ASSERT_TRUE(link.OpenMachine(0));
  std::atomic<bool> cancel{false};
  link.SetCancelFlag(&cancel);
  std::vector<std::string> seen;
  link.SetExchangeObserver([&](const CommandSpec& c) { seen.emplace_back(c.name); });
  AnswerEveryWrite(Answer(0x00, 0x07));
  EXPECT_TRUE(link.SET_FW_VER(7));
  cancel = true;
  const auto writes = fake.writes.size();
  EXPECT_FALSE(link.SET_FW_VER(8));
  EXPECT_FALSE(link.OpenMachine(0));
  EXPECT_EQ(fake.writes.size(), writes);
  EXPECT_EQ(seen, std::vector<std::string>{"SET_FW_VER"});
}

TEST_F(LinkFaults, FailedWriteFailsTheCommandOnly) {
  ASSERT_TRUE(link.OpenMachine(0));
  fake.failWrites = true;
  EXPECT_FALSE(link.SET_FW_VER(5));
  EXPECT_EQ(fake.reads, 0) << "no read after a write that failed";
  EXPECT_FALSE(link.Responsive());
  fake.failWrites = false;
  AnswerEveryWrite(Answer(0x00, 0x07));
  EXPECT_EQ(link.GET_FW_VER(), 7);
}

TEST_F(LinkFaults, ReadErrorIsAFailedExchange) {
  ASSERT_TRUE(link.OpenMachine(0));
  AnswerEveryWrite(Answer(1, 2));
  fake.failReads = true;
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_FALSE(link.Responsive());
}

TEST_F(LinkFaults, StaleReportsAreDroppedBeforeARequest) {
  ASSERT_TRUE(link.OpenMachine(0));
  fake.input.push_back(Answer(0xAA, 0xBB));  // a late answer to an earlier command
  fake.input.push_back(Answer(0xCC, 0xDD));
  AnswerEveryWrite(Answer(0x01, 0x02));
  EXPECT_EQ(link.GET_FW_VER(), 258);
  const std::string trace = out.str();
  EXPECT_NE(trace.find("stale 00 aa bb"), std::string::npos) << trace;
  EXPECT_NE(trace.find("stale 00 cc dd"), std::string::npos) << trace;
  EXPECT_LT(trace.find("stale 00 cc dd"), trace.find("write 00 01 29 60")) << trace;
  EXPECT_EQ(link.StaleReports(), 2);
}

// A tester that answered one request twice: the copy sits in the queue when the next request goes
// out and must not become its answer.
TEST_F(LinkFaults, DoubledAnswerIsCleanedAwayBeforeTheNextRequest) {
  ASSERT_TRUE(link.OpenMachine(0));
  fake.respond = [this](const HidReport& w) -> std::optional<HidReport> {
    if (w[3] == 0x60) {
      fake.input.push_back(Answer(0x01, 0x02));  // GET_FW_VER's answer, twice
      return Answer(0x01, 0x02);
    }
    return w[3] == 0x70 ? std::optional<HidReport>(Answer(0x00, 0x00)) : std::nullopt;
  };
  EXPECT_EQ(link.GET_FW_VER(), 258);
  HidReport year{};
  year[3] = 0x07;
  year[4] = 0xDC;
  fake.respond = [&](const HidReport&) { return year; };
  EXPECT_EQ(link.GET_FW_YEAR(), 2012) << "the copy of GET_FW_VER's answer would decode as year 0";
  EXPECT_EQ(link.StaleReports(), 1);
  const std::string trace = out.str();
  EXPECT_LT(trace.find("stale 00 01 02"), trace.find("write 00 01 29 70")) << trace;
}

// After a time-out the link waits for the late answer before anything else goes out; once it has
// come (and the line stayed quiet for the settle time), the wait ends without using the rest of
// its bound, and the late answer is dropped, never taken for the next command's.
TEST_F(LinkFaults, OutOfStepWaitEndsOnceTheLateAnswerHasComeAndGone) {
  struct Case {
    const char* name;
    int copies;  // of the late answer
    std::vector<int> waits;  // after the command's own read; -1: the remaining bound
  };
  const Case cases[] = {
      {"mute: the whole bound", 0, {-1}},
      {"late answer: then the settle time", 1, {-1, kSettleMs}},
      {"late answer twice: settle after each", 2, {-1, kSettleMs, kSettleMs}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHidBackend f;
    f.devices.push_back(RecordingHidBackend::Tester("/dev/hidraw7", L"VERSION2"));
    std::ostringstream o;
    ProtocolTrace t(o);
    hiddata_ex l(f);
    l.SetTrace(&t);
    ASSERT_TRUE(l.OpenMachine(0));
    bool once = true;
    f.onReadTimeout = [&] {
      if (!once) return;
      once = false;
      for (int i = 0; i < c.copies; ++i) f.input.push_back(Answer(0xAA, i));
    };
    EXPECT_FALSE(l.GET_FW_VER());
    // A late answer brings one more try, which meets silence and ends the command.
    const std::size_t retried = c.copies > 0 ? 2 : 0;
    ASSERT_EQ(f.waits.size(), c.waits.size() + 1 + retried);
    EXPECT_EQ(l.Retries(), c.copies > 0 ? 1 : 0);
    if (retried) {
      EXPECT_EQ(f.waits[c.waits.size() + 1], kDefaultTimeoutMs) << "the retry's own read";
    }
    EXPECT_EQ(f.waits[0], kDefaultTimeoutMs);
    for (std::size_t i = 0; i < c.waits.size(); ++i) {
      if (c.waits[i] < 0) {
        EXPECT_GT(f.waits[i + 1], kDefaultTimeoutMs - 50);
      } else {
        EXPECT_EQ(f.waits[i + 1], c.waits[i]);
      }
    }
    EXPECT_EQ(l.StaleReports(), c.copies);
    EXPECT_EQ(l.LateAnswerMs() > 0, c.copies > 0);
    // Every late copy is in the trace before anything else is sent.
    f.respond = [](const HidReport&) { return Answer(0x00, 0x07); };
    EXPECT_EQ(l.GET_FW_VER(), 7);
    const std::string trace = o.str();
    for (int i = 0; i < c.copies; ++i)
      EXPECT_LT(trace.find("stale 00 aa 0" + std::to_string(i)), trace.rfind("write ")) << trace;
    EXPECT_EQ(l.LateAnswerMs(), 0) << "cleared by the next command";
  }
}

TEST_F(LinkFaults, ResyncSettingsAreTheLinks) {
  ASSERT_TRUE(link.OpenMachine(0));
  link.SetTimeout(200);
  link.SetResync(7, 300);
  bool once = true;
  fake.onReadTimeout = [&] {
    if (once) fake.input.push_back(Answer(0xAA, 0));
    once = false;
  };
  EXPECT_FALSE(link.GET_FW_VER());
  ASSERT_EQ(fake.waits.size(), 5u) << "the late answer's try, then a retry that meets silence";
  EXPECT_EQ(fake.waits[0], 200);
  EXPECT_GT(fake.waits[1], 250);
  EXPECT_LE(fake.waits[1], 300);
  EXPECT_EQ(fake.waits[2], 7);
  EXPECT_EQ(fake.waits[3], 200);
  EXPECT_GT(fake.waits[4], 250);
}

// A read that failed outright (device gone) is no late answer to wait for.
TEST_F(LinkFaults, ReadErrorIsNotWaitedOut) {
  ASSERT_TRUE(link.OpenMachine(0));
  fake.failReads = true;
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_EQ(fake.waits.size(), 1u);
}

TEST_F(LinkFaults, CancelledLinkDoesNotWaitOutOfStep) {
  ASSERT_TRUE(link.OpenMachine(0));
  std::atomic<bool> cancel{false};
  link.SetCancelFlag(&cancel);
  fake.onReadTimeout = [&] { cancel = true; };  // the program closes while the read waits
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_EQ(fake.waits.size(), 1u);
}

TEST_F(LinkFaults, AnswerToSetFwUserIdIsNotTakenForTheNextCommand) {
  ASSERT_TRUE(link.OpenMachine(0));
  // A tester that does answer SET_FW_USER_ID after all: its answer must not become GET_FW_VER's.
  fake.respond = [this](const HidReport&) -> std::optional<HidReport> {
    return fake.writes.back()[3] == 0x60 ? Answer(0x01, 0x02) : Answer(0xEE, 0xEE);
  };
  EXPECT_TRUE(link.SET_FW_USER_ID("u"));
  EXPECT_EQ(link.GET_FW_VER(), 258);
}

TEST_F(LinkFaults, TraceOfASetIsExact) {
  ASSERT_TRUE(link.OpenMachine(3) == false);
  fake.devices[0].info.manufacturer = L"VERSION2-3";
  ASSERT_TRUE(link.OpenMachine(3));
  AnswerEveryWrite(Answer(0x01, 0x02));
  out.str("");
  ASSERT_TRUE(link.SET_FW_VER(258));
  auto hex = [](std::initializer_list<int> head) {
    std::string s = "00";
    for (int v : head) {
      char b[4];
      std::snprintf(b, sizeof b, " %02x", v);
      s += b;
    }
    for (std::size_t i = head.size() + 1; i < 65; ++i) s += " 00";
    return s;
  };
  EXPECT_EQ(out.str(), "write " + hex({0x01, 0x29, 0x61}) + "\nwrite " + hex({0x01, 0x02, 0x61}) + "\nread " +
                           hex({0x01, 0x02}) + "\n");
  out.str("");
  link.OpenMachine(3);
  EXPECT_EQ(out.str(), "open 3 /dev/hidraw7\n");
}

// A tester scripted exchange by exchange: each request (a GET, or a SET's data report) is answered
// in step ('A'), late, during the out-of-step wait ('L'), or not at all ('S'). A late answer carries
// a value the tester never held, so taking it would show. SETs take effect or not ('y'/'n' per send);
// GETs answer with what the tester holds.
class ScriptedTester {
 public:
  ScriptedTester(RecordingHidBackend& fake, std::string answers, std::string takes = {})
      : answers_(std::move(answers)), takes_(std::move(takes)) {
    fake.respond = [this](const HidReport& w) -> std::optional<HidReport> {
      // A SET's data report may start like its request: it is told by coming second.
      const bool request = !pendingSet_ && w[1] == 0x01 && w[2] == 0x29;
      const CommandSpec* c = request ? FindCommandByCode(w[3]) : nullptr;
      if (c && c->direction == CommandDirection::Set) {
        pendingSet_ = c;  // its data report comes next
        return std::nullopt;
      }
      HidReport answer{};
      if (pendingSet_) {
        ++sets;
        setData.push_back(w);
        if (sends_ < takes_.size() && takes_[sends_++] == 'y') held = w;
        answer = w;  // a SET is answered with its data
        pendingSet_ = nullptr;
      } else if (c) {
        ++gets;
        answer = held;
      } else {
        return std::nullopt;
      }
      const char how = next_ < answers_.size() ? answers_[next_++] : 'S';
      if (how == 'A') return answer;
      if (how == 'L') late_ = true;
      return std::nullopt;
    };
    fake.onReadTimeout = [this, &fake] {
      if (!late_) return;
      late_ = false;
      HidReport foreign{};
      foreign.fill(0xEE);  // nothing the tester holds
      fake.input.push_back(foreign);
    };
  }
  HidReport held{};  // the tester's fields, as one report
  int sets = 0, gets = 0;
  std::vector<HidReport> setData;

 private:
  std::string answers_, takes_;
  std::size_t next_ = 0, sends_ = 0;
  const CommandSpec* pendingSet_ = nullptr;
  bool late_ = false;
};

int Lines(const std::string& trace, const std::string& start) {
  int n = 0;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

// A GET whose answer came late is asked again once back in step, up to three tries; silence is not
// retried; a late answer is never the value.
TEST_F(LinkFaults, GetIsAskedAgainAfterALateAnswerOnly) {
  struct Case {
    const char* answers;
    bool ok;
    int tries;
    bool late;    // LateAnswerMs() after it
    bool silent;  // LastSilent() after it
  };
  const Case cases[] = {
      {"A", true, 1, false, false},    {"LA", true, 2, false, false},  {"LLA", true, 3, false, false},
      {"LLLA", false, 3, true, false}, {"LS", false, 2, true, true},   {"S", false, 1, false, true},
      {"LLS", false, 3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    RecordingHidBackend f;
    f.devices.push_back(RecordingHidBackend::Tester("/dev/hidraw7", L"VERSION2"));
    std::ostringstream o;
    ProtocolTrace t(o);
    hiddata_ex l(f);
    l.SetTrace(&t);
    ASSERT_TRUE(l.OpenMachine(0));
    ScriptedTester tester(f, c.answers);
    tester.held[1] = 0x01;
    tester.held[2] = 0x02;
    const auto v = l.GET_FW_VER();
    EXPECT_EQ(v.has_value(), c.ok);
    if (v) {
      EXPECT_EQ(*v, 258) << "only an answer read in step is taken";
    }
    EXPECT_EQ(tester.gets, c.tries);
    EXPECT_EQ(l.Retries(), c.tries - 1);
    EXPECT_EQ(Lines(o.str(), "retry GET_FW_VER "), c.tries - 1) << o.str();
    EXPECT_EQ(l.LateAnswerMs() > 0, c.late);
    EXPECT_EQ(l.LastSilent(), c.silent);
    EXPECT_FALSE(l.LastUnconfirmed());
  }
}

// A SET whose answer came late is read back, not sent again blindly: sent again (the same bytes)
// only when the tester does not hold it, and done only when an answer or the read-back says so.
TEST_F(LinkFaults, SetWithALateAnswerIsVerifiedByReadingItBack) {
  struct Case {
    const char* name;
    const char* answers;  // per exchange, in the order they go out
    const char* takes;    // per SET sent
    bool ok;
    int sets, gets, retries;
    bool unconfirmed = false;
  };
  const Case cases[] = {
      {"answered in step", "A", "y", true, 1, 0, 0},
      {"answer lost, took effect: not sent again", "LA", "y", true, 1, 1, 1},
      {"answer lost, did not take: sent again and answered", "LAA", "ny", true, 2, 1, 2},
      {"sent again, answer lost again, read back holds", "LALA", "ny", true, 2, 2, 3},
      {"sent again, still not held: failed", "LALA", "nn", false, 2, 2, 3},
      {"read-back late, asked again", "LLA", "y", true, 1, 2, 2},
      {"read-back silent: unknown, failed", "LS", "y", false, 1, 1, 1},
      {"mute: no read-back, no resend", "S", "y", false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHidBackend f;
    f.devices.push_back(RecordingHidBackend::Tester("/dev/hidraw7", L"VERSION2"));
    std::ostringstream o;
    ProtocolTrace t(o);
    hiddata_ex l(f);
    l.SetTrace(&t);
    ASSERT_TRUE(l.OpenMachine(0));
    ScriptedTester tester(f, c.answers, c.takes);
    EXPECT_EQ(l.SET_SERIAL_2("AB#0042"), c.ok);
    EXPECT_EQ(tester.sets, c.sets);
    EXPECT_EQ(tester.gets, c.gets);
    EXPECT_EQ(l.Retries(), c.retries);
    EXPECT_EQ(Lines(o.str(), "retry "), c.retries) << o.str();
    EXPECT_EQ(l.LastUnconfirmed(), c.unconfirmed);
    for (const HidReport& data : tester.setData)
      EXPECT_EQ(GetText(data, 49, 16), "AB#0042") << "sent again only with the same number";
    if (c.ok) {
      EXPECT_EQ(l.LateAnswerMs(), 0);
    }
  }
}

// A write that cannot be read back (no GET for its field) whose answer came late is neither sent
// again nor reported done.
TEST_F(LinkFaults, SetWithoutReadBackIsUnconfirmedWhenItsAnswerIsLate) {
  ASSERT_TRUE(link.OpenMachine(0));
  ScriptedTester tester(fake, "L", "y");
  const LcdLine line{'a'};
  EXPECT_FALSE(link.SET_FW_LCD_STRING(line, line));
  EXPECT_TRUE(link.LastUnconfirmed());
  EXPECT_GT(link.LateAnswerMs(), 0);
  EXPECT_EQ(tester.sets, 1);
  EXPECT_EQ(tester.gets, 0);
  EXPECT_EQ(Lines(out.str(), "unconfirmed SET_FW_LCD_STRING"), 1) << out.str();
  EXPECT_EQ(ReadBackCommand(Command("SET_FW_LCD_STRING")), nullptr);
  EXPECT_EQ(ReadBackCommand(Command("SET_FW_LED_STATUS")), &Command("GET_FW_LED_STATUS"));
  EXPECT_EQ(ReadBackCommand(Command("SET_RANGE_MIN")), &Command("GET_RANGE_MIN"));
}

// Every SET that reads has its GET, except the LCD lines.
TEST(ReadBack, EverySetThatReadsHasItsGetExceptTheLcdLines) {
  for (const CommandSpec& c : kDeviceCommands) {
    if (c.direction != CommandDirection::Set || !c.reads) continue;
    SCOPED_TRACE(std::string(c.name));
    const CommandSpec* get = ReadBackCommand(c);
    if (c.name == "SET_FW_LCD_STRING") {
      EXPECT_EQ(get, nullptr);
      continue;
    }
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get->name.substr(4), c.name.substr(4));
  }
}

// A mute tester inside one action: the first silent command costs its time-out and the out-of-step
// wait, the others are not sent at all. The next action tries again.
TEST_F(LinkFaults, MuteTesterEndsTheActionAfterItsFirstSilentCommand) {
  ASSERT_TRUE(link.OpenMachine(0));
  {
    hiddata::ActionScope action(link);
    EXPECT_FALSE(link.GET_SERIAL_1());
    {
      hiddata::ActionScope inner(link);  // nested: the same action
      EXPECT_FALSE(link.GET_SERIAL_2());
    }
    EXPECT_FALSE(link.SET_FW_VER(3));
    EXPECT_FALSE(link.GET_REFDATA());
    EXPECT_TRUE(link.LastSilent());
  }
  EXPECT_EQ(fake.writes.size(), 1u) << "only the first request went out";
  ASSERT_EQ(fake.waits.size(), 2u) << "its read and the out-of-step wait: two time-outs";
  EXPECT_EQ(Lines(out.str(), "skipped "), 3) << out.str();
  EXPECT_EQ(link.Retries(), 0);

  hiddata::ActionScope next(link);
  AnswerEveryWrite(Answer(0x00, 0x07));
  EXPECT_EQ(link.GET_FW_VER(), 7);
  EXPECT_FALSE(link.LastSilent());
}

TEST(ProtocolTraceFile, WritesToAFileAndReportsAnUnopenableOne) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const auto path = dir.Path("trace");
  {
    ProtocolTrace trace(path.string());
    ASSERT_TRUE(trace.Ok());
    trace.ReadFailed();
  }
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "read-failed\n");
  EXPECT_FALSE(ProtocolTrace("/nonexistent-dir/x/trace").Ok());
}

}  // namespace
}  // namespace sondrix

// What the link does when exchanges go wrong: no device, time-outs, failed writes, stale input
// reports; and the exact lines of the protocol trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProtocolTrace.h"
#include "RecordingHidBackend.h"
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
  EXPECT_EQ(fake.reads, 2);

  // No fail-fast: the next commands go out and wait for their own answers.
  const auto writes = fake.writes.size();
  EXPECT_FALSE(link.GET_SERIAL_1());
  EXPECT_FALSE(link.SET_FW_VER(1));
  EXPECT_EQ(fake.writes.size(), writes + 3) << "GET request, SET request and its data report";
  EXPECT_EQ(fake.reads, 4);
  EXPECT_EQ(fake.lastTimeoutMs, kDefaultTimeoutMs);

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

TEST_F(LinkFaults, StaleReportsAreDrainedBeforeACommand) {
  ASSERT_TRUE(link.OpenMachine(0));
  fake.input.push_back(Answer(0xAA, 0xBB));  // a late answer to an earlier command
  fake.input.push_back(Answer(0xCC, 0xDD));
  AnswerEveryWrite(Answer(0x01, 0x02));
  EXPECT_EQ(link.GET_FW_VER(), 258);
  const std::string trace = out.str();
  EXPECT_NE(trace.find("drained 00 aa bb"), std::string::npos) << trace;
  EXPECT_NE(trace.find("drained 00 cc dd"), std::string::npos) << trace;
  EXPECT_LT(trace.find("drained 00 cc dd"), trace.find("write 00 01 29 60")) << trace;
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

TEST(ProtocolTraceFile, WritesToAFileAndReportsAnUnopenableOne) {
  const auto path = std::filesystem::temp_directory_path() / ("sondrix-trace-" + std::to_string(::getpid()));
  {
    ProtocolTrace trace(path.string());
    ASSERT_TRUE(trace.Ok());
    trace.ReadFailed();
  }
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "read-failed\n");
  std::filesystem::remove(path);
  EXPECT_FALSE(ProtocolTrace("/nonexistent-dir/x/trace").Ok());
}

}  // namespace
}  // namespace sondrix

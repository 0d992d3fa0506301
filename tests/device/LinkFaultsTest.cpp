// What the link does when exchanges go wrong: no device, time-outs, failed writes, stale input
// reports; and the exact lines of the protocol trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProtocolTrace.h"
#include "RecordingHidBackend.h"
#include "TesterLock.h"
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

TEST_F(LinkFaults, TimeOutFailsAtOnceUntilTheNextSearch) {
  ASSERT_TRUE(link.OpenMachine(0));
  AnswerEveryWrite(Answer(0x01, 0x02));
  ASSERT_EQ(link.GET_FW_VER(), 258);
  const HidReport before = link.ReceiveBuffer();

  fake.respond = nullptr;  // mute
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_EQ(link.ReceiveBuffer(), before) << "a failed read keeps the previous report";
  EXPECT_FALSE(link.Responsive());
  EXPECT_EQ(fake.reads, 2);

  const auto writes = fake.writes.size();
  EXPECT_FALSE(link.GET_SERIAL_1());
  EXPECT_FALSE(link.SET_FW_VER(1));
  EXPECT_EQ(fake.writes.size(), writes) << "nothing sent while unresponsive";
  EXPECT_EQ(fake.reads, 2) << "no second wait";

  AnswerEveryWrite(Answer(0x00, 0x07));
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_TRUE(link.Responsive());
  EXPECT_EQ(link.GET_FW_VER(), 7);
}

TEST_F(LinkFaults, HoldOffKeepsARefoundTesterQuietAfterATimeOut) {
  link.SetRecoveryHoldOff(std::chrono::hours(1));
  ASSERT_TRUE(link.OpenMachine(0));
  fake.respond = nullptr;  // mute
  EXPECT_FALSE(link.GET_FW_VER());

  // Found again within the hold-off: present (the title says connected) but not asked again, so
  // a mute tester costs one time-out per hold-off, not one per search.
  AnswerEveryWrite(Answer(0x00, 0x07));
  const auto writes = fake.writes.size();
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_TRUE(link.HasDevice());
  EXPECT_FALSE(link.Responsive());
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_EQ(fake.writes.size(), writes);

  // Once the hold-off has passed, the next search restores it.
  link.SetRecoveryHoldOff(std::chrono::milliseconds(0));
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_TRUE(link.Responsive());
  EXPECT_EQ(link.GET_FW_VER(), 7);
}

TEST_F(LinkFaults, HoldOffConcernsOnlyTheTesterThatFailed) {
  fake.devices.push_back(RecordingHidBackend::Tester("/dev/hidraw8", L"VERSION2-1"));
  link.SetRecoveryHoldOff(std::chrono::hours(1));
  ASSERT_TRUE(link.OpenMachine(0));
  EXPECT_FALSE(link.GET_FW_VER());  // no answer: machine 0 times out

  AnswerEveryWrite(Answer(0x00, 0x09));
  ASSERT_TRUE(link.OpenMachine(1));
  EXPECT_TRUE(link.Responsive());
  EXPECT_EQ(link.GET_FW_VER(), 9);
}

TEST_F(LinkFaults, FailedWriteFailsTheCommandAndTheNextOnes) {
  ASSERT_TRUE(link.OpenMachine(0));
  fake.failWrites = true;
  EXPECT_FALSE(link.SET_FW_VER(5));
  EXPECT_EQ(fake.reads, 0) << "no read after a write that failed";
  fake.failWrites = false;
  EXPECT_FALSE(link.GET_FW_VER());
  EXPECT_TRUE(fake.writes.empty());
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

class TesterLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("sondrix-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(TesterLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  std::string error;
  auto first = TesterLock::Acquire("/dev/hidraw3", error);
  ASSERT_NE(first, nullptr) << error;
  auto second = TesterLock::Acquire("/dev/hidraw3", error);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(error, "/dev/hidraw3 is in use by another Sondrix program");
  EXPECT_NE(TesterLock::Acquire("/dev/hidraw4", error), nullptr) << "another tester has its own lock";
  first.reset();
  EXPECT_NE(TesterLock::Acquire("/dev/hidraw3", error), nullptr);
}

TEST_F(TesterLockTest, LockFileStaysInItsDirectory) {
  const std::string file = TesterLock::LockFilePath("/dev/../../etc/passwd");
  EXPECT_EQ(file, dir.string() + "/sondrix-_dev_______etc_passwd.lock");
}

}  // namespace
}  // namespace sondrix

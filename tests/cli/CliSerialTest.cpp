// `params write --auto-increase` under kills and concurrency: each run is a process of its own
// (forked, talking to a simulated tester) that may be killed after any report it exchanges, or race
// another process on the same parameter file. Whatever happens, no serial number reaches a tester
// twice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "PrivateProfile.h"
#include "SimBackend.h"

namespace sondrix::cli {
namespace {

using test::CrLf;
using test::ReadBytes;
using test::WriteBytes;

constexpr std::uint8_t kSetSerial2 = 0x51;

// Forwards to a simulated tester. Every serial number 2 that reaches the tester (the data report
// of SET_SERIAL_2) is written to `sentFd` first; after `killAfter` reports have crossed the wire
// (each write, each read that delivered: one line of the protocol trace each) the process kills
// itself, as an operator's kill or a power cut would land there.
class KillingBackend : public HidBackend {
 public:
  KillingBackend(int sentFd, long killAfter) : sentFd_(sentFd), killAfter_(killAfter) {
    sim_.SetRealTimeouts(false);
  }
  std::vector<HidDeviceInfo> Enumerate() override { return sim_.Enumerate(); }
  std::unique_ptr<HidHandle> Open(const std::string& path, std::string& error) override {
    auto inner = sim_.Open(path, error);
    if (!inner) return nullptr;
    return std::make_unique<Handle>(*this, std::move(inner));
  }
  long Crossed() const { return crossed_; }

 private:
  class Handle : public HidHandle {
   public:
    Handle(KillingBackend& owner, std::unique_ptr<HidHandle> inner) : owner_(owner), inner_(std::move(inner)) {}
    bool Write(const HidReport& report) override {
      const bool ok = inner_->Write(report);
      if (owner_.serialNext_) {
        // The data report (it starts as a copy of its request, so it is told apart by its place).
        owner_.serialNext_ = false;
        std::string serial;
        for (int i = 49; i < 65 && report[static_cast<std::size_t>(i)]; ++i)
          serial.push_back(static_cast<char>(report[static_cast<std::size_t>(i)]));
        serial.push_back('\n');
        if (ok && ::write(owner_.sentFd_, serial.data(), serial.size()) != static_cast<ssize_t>(serial.size()))
          ::_exit(99);
      } else {
        owner_.serialNext_ = report[1] == 0x01 && report[2] == 0x29 && report[3] == kSetSerial2;
      }
      owner_.Cross();
      return ok;
    }
    HidReadStatus Read(HidReport& report, int timeoutMs) override {
      const HidReadStatus status = inner_->Read(report, timeoutMs);
      if (status == HidReadStatus::Ok) owner_.Cross();
      return status;
    }

   private:
    KillingBackend& owner_;
    std::unique_ptr<HidHandle> inner_;
  };

  void Cross() {
    if (++crossed_ == killAfter_) ::kill(::getpid(), SIGKILL);
  }

  SimBackend sim_{std::vector<int>{0}};
  int sentFd_;
  long killAfter_;
  long crossed_ = 0;
  bool serialNext_ = false;
};

// The fourteen keys, serial number 2 at #0041.
std::vector<std::string> ParamLines() {
  return {"[PARAMETER]",         "GET_SERIAL_1=SN1",     "GET_SERIAL_2=AB#0041",    "GET_FW_VER=513",
          "GET_FW_YEAR=2024",    "GET_FW_MONTH=6",       "GET_FW_DATE=7",           "GET_RAWDATA_SPEED=10",
          "GET_FW_RUNOFF_TYPE=0", "GET_FW_AUTHOR=A",     "GET_FW_LCD_LOGO=L",       "GET_RANGE_MAX=1500",
          "GET_RANGE_MIN=10",    "GET_DEVICE_TYPE=1",    "GET_FW_USER_ID="};
}

struct Outcome {
  bool killed = false;
  int status = -1;
};

// Runs `rounds` times `params write FILE --auto-increase` in a child process, each run with a fresh
// tester; the child dies after `killAfter` reports of its last run (never when negative). The
// serial numbers that reached a tester are appended to `sent`.
Outcome RunInChild(const std::string& file, long killAfter, int rounds, std::vector<std::string>& sent) {
  int pipeFd[2];
  EXPECT_EQ(::pipe(pipeFd), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFd[0]);
    int status = 0;
    for (int r = 0; r < rounds; ++r) {
      std::ostringstream out, err;
      auto backend = std::make_unique<KillingBackend>(pipeFd[1], r + 1 == rounds ? killAfter : -1);
      CliContext ctx(GlobalOptions{}, out, err, std::move(backend));
      status = test::Dispatch(ctx, "params", {"write", file, "--auto-increase"});
      if (status != kExitOk) {
        std::fprintf(stderr, "%s", err.str().c_str());
        break;
      }
    }
    ::_exit(status);
  }
  ::close(pipeFd[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFd[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) sent.push_back(line);
  Outcome outcome;
  outcome.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return outcome;
}

// Serial numbers sent more than once, with how often.
std::map<std::string, int> Repeats(const std::vector<std::string>& sent) {
  std::map<std::string, int> count, repeated;
  for (const std::string& s : sent) ++count[s];
  for (const auto& [serial, n] : count)
    if (n > 1) repeated[serial] = n;
  return repeated;
}

std::string FileSerial(const std::string& file) {
  return PrivateProfile::Parse(ReadBytes(file)).Get("PARAMETER", "GET_SERIAL_2");
}

TEST(SerialNumbers, AKillAfterAnyReportOfTheRunNeverLeadsToANumberSentTwice) {
  test::TempDir dir;
  const std::string file = dir.PathText("params.ini");
  WriteBytes(file, CrLf(ParamLines()));

  // How many reports one whole run exchanges: the moments a kill can fall after.
  long reports = 0;
  {
    std::vector<std::string> sent;
    const Outcome whole = RunInChild(file, -1, 1, sent);
    ASSERT_EQ(whole.status, kExitOk);
    ASSERT_EQ(sent, std::vector<std::string>{"AB#0042"});
    std::ostringstream out, err;
    int devnull[2];
    ASSERT_EQ(::pipe(devnull), 0);
    auto counting = std::make_unique<KillingBackend>(devnull[1], -1);
    KillingBackend* counter = counting.get();
    WriteBytes(dir.PathText("count.ini"), CrLf(ParamLines()));
    CliContext ctx(GlobalOptions{}, out, err, std::move(counting));
    ASSERT_EQ(test::Dispatch(ctx, "params", {"write", dir.PathText("count.ini"), "--auto-increase"}), kExitOk);
    reports = counter->Crossed();
    ::close(devnull[0]);
    ::close(devnull[1]);
  }
  ASSERT_GT(reports, 40);  // fourteen SETs of two reports and their answers, and the read-back

  std::vector<std::string> sent{"AB#0042"};
  for (long moment = 1; moment <= reports; ++moment) {
    SCOPED_TRACE("killed after report " + std::to_string(moment));
    const Outcome o = RunInChild(file, moment, 1, sent);
    EXPECT_TRUE(o.killed);
    // The file is never behind what a tester may hold.
    EXPECT_GE(FileSerial(file), sent.back());
  }
  const Outcome last = RunInChild(file, -1, 1, sent);
  EXPECT_EQ(last.status, kExitOk);
  EXPECT_EQ(Repeats(sent), (std::map<std::string, int>{})) << "every number reached a tester at most once";
  EXPECT_EQ(FileSerial(file), sent.back());
  // Nothing of the runs is left beside the file.
  int names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path(""))) ++names;
  EXPECT_EQ(names, 2);  // params.ini, count.ini
}

TEST(SerialNumbers, TwoWritersOnOneFileNeverIssueOneNumberTwice) {
  // One PC driving two testers from one parameter file, unit after unit.
  test::TempDir dir;
  const std::string file = dir.PathText("params.ini");
  WriteBytes(file, CrLf(ParamLines()));
  constexpr int kRounds = 60;
  std::vector<std::string> sentA, sentB;
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(pipeFd[0]);
    std::vector<std::string> sent;
    const Outcome o = RunInChild(file, -1, kRounds, sent);
    std::string text;
    for (const std::string& s : sent) text += s + "\n";
    if (::write(pipeFd[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(98);
    ::_exit(o.status);
  }
  ::close(pipeFd[1]);
  const Outcome mine = RunInChild(file, -1, kRounds, sentA);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFd[0]);
  int raw = 0;
  ::waitpid(other, &raw, 0);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) sentB.push_back(line);

  EXPECT_EQ(mine.status, kExitOk);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == kExitOk) << raw;
  ASSERT_EQ(sentA.size(), static_cast<std::size_t>(kRounds));
  ASSERT_EQ(sentB.size(), static_cast<std::size_t>(kRounds));
  std::vector<std::string> all = sentA;
  all.insert(all.end(), sentB.begin(), sentB.end());
  EXPECT_EQ(Repeats(all), (std::map<std::string, int>{}));
  // Taking turns skips nothing either: the numbers are 42 .. 42 + 2 × rounds − 1.
  char last[32];
  std::snprintf(last, sizeof last, "AB#%04d", 41 + 2 * kRounds);
  EXPECT_EQ(FileSerial(file), last);
}

}  // namespace
}  // namespace sondrix::cli

// Four link threads drive four simulated testers of one backend at the same time, each through its
// own handle and its own view of one protocol trace, while the main thread changes faults and saves
// the state file. Runs under ThreadSanitizer (label "thread"): a data race here is a fault.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProtocolTrace.h"
#include "SimBackend.h"
#include "SimulatedTester.h"
#include "TempDir.h"
#include "TraceLines.h"
#include "hiddata.h"

namespace sondrix {
namespace {

constexpr int kTesters = 4;
constexpr int kRounds = 40;

// What one link thread saw; checked on the main thread after the join.
struct LinkOutcome {
  bool opened = false;
  int failedExchanges = 0;
  std::string serial1;
  std::string lastSerial2;
  int readingsOutOfBand = 0;
};

TEST(SimThreads, FourLinksOnFourTestersAtOnce) {
  test::TempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::string statePath = dir.PathText("sim.ini");
  std::string error;
  auto sim = MakeSimulatedTester({0, 1, 2, 3}, statePath, &error);
  ASSERT_TRUE(sim) << error;
  sim->SetLatency(std::chrono::microseconds(200));  // wire time slept outside the lock

  std::ostringstream traceText;
  ProtocolTrace trace(traceText);
  std::array<LinkOutcome, kTesters> outcome;
  std::vector<std::thread> links;
  for (int m = 0; m < kTesters; ++m) {
    links.emplace_back([&, m] {
      auto view = trace.ForMachine(m);
      hiddata_ex link(*sim);
      link.SetTrace(view.get());
      link.SetTimeout(2000);
      LinkOutcome& out = outcome[static_cast<std::size_t>(m)];
      out.opened = link.OpenMachine(m);
      if (!out.opened) return;
      if (auto s = link.GET_SERIAL_1()) out.serial1 = *s;
      for (int round = 0; round < kRounds; ++round) {
        const std::string serial = "M" + std::to_string(m) + "#" + std::to_string(round);
        if (!link.SET_SERIAL_2(serial)) ++out.failedExchanges;
        const auto back = link.GET_SERIAL_2();
        if (!back) ++out.failedExchanges;
        else out.lastSerial2 = *back;
        if (back && *back != serial) ++out.failedExchanges;  // another tester's answer
        const auto readings = link.GET_RAWDATA();
        if (!readings) {
          ++out.failedExchanges;
          continue;
        }
        for (std::uint16_t v : *readings) out.readingsOutOfBand += (v < 697 || v > 703);
      }
    });
  }
  // Meanwhile the window's side of the program: reads fields, saves the state, changes a fault of a
  // tester no link uses and enumerates.
  const std::size_t spare = sim->AddTester(9);
  for (int saves = 0; saves < 20; ++saves) {
    sim->SetFaults(spare, SimFaults{1, 0, 0, 0, static_cast<std::uint32_t>(saves)});
    (void)sim->Field(0, "SERIAL_2");
    (void)sim->Enumerate();
    std::string why;
    EXPECT_TRUE(sim->SaveState(why)) << why;
  }
  for (auto& t : links) t.join();

  for (int m = 0; m < kTesters; ++m) {
    const LinkOutcome& out = outcome[static_cast<std::size_t>(m)];
    SCOPED_TRACE("machine " + std::to_string(m));
    EXPECT_TRUE(out.opened);
    EXPECT_EQ(out.failedExchanges, 0);
    EXPECT_EQ(out.serial1, "SIM-" + std::to_string(m));
    EXPECT_EQ(out.lastSerial2, "M" + std::to_string(m) + "#" + std::to_string(kRounds - 1));
    EXPECT_EQ(out.readingsOutOfBand, 0);
  }
  EXPECT_EQ(sim->OpenHandles(), 0);

  // Every trace line is whole and names its tester: an open line per link, then three requests per
  // round, each a write and a read (a SET two writes and its echo).
  std::map<std::string, int> linesPerMachine;
  for (const std::string& line : test::TraceLines(traceText.str())) {
    ASSERT_GE(line.size(), 4u) << line;
    ASSERT_EQ(line[0], '[') << line;
    const std::string tag = line.substr(0, 4);
    const std::string rest = line.substr(4);
    const bool known = rest.rfind("open ", 0) == 0 || rest.rfind("write ", 0) == 0 || rest.rfind("read ", 0) == 0;
    EXPECT_TRUE(known) << line;
    if (rest.rfind("write ", 0) == 0 || rest.rfind("read ", 0) == 0) {
      EXPECT_EQ(rest.size(), (rest[0] == 'w' ? 6u : 5u) + 65 * 3 - 1) << line;
    }
    ++linesPerMachine[tag];
  }
  for (int m = 0; m < kTesters; ++m) {
    // open + GET_SERIAL_1 (2) + per round SET (3) + GET (2) + GET (2)
    EXPECT_EQ(linesPerMachine["[" + std::to_string(m) + "] "], 1 + 2 + kRounds * 7) << m;
  }

  // The state file got the last numbers each link wrote.
  std::string why;
  ASSERT_TRUE(sim->SaveState(why)) << why;
  sim.reset();
  std::string stateError;
  auto again = MakeSimulatedTester({0, 1, 2, 3}, statePath, &stateError);
  ASSERT_TRUE(again) << stateError;
  for (std::size_t i = 0; i < kTesters; ++i)
    EXPECT_EQ(again->Field(i, "SERIAL_2")->texts.at(0), "M" + std::to_string(i) + "#" + std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace sondrix

// The programs' choice of backend from their options.
#include <gtest/gtest.h>

#include "BackendChoice.h"
#include "SimBackend.h"

namespace sondrix {
namespace {

// Builds both backends through MakeBackend and tells them apart by whether SimulatedTester gives a
// pointer, then runs the machine-list parser over accepted and refused texts.
TEST(BackendChoice, RealOrSimulated) {
  auto sim = MakeBackend(true, {}, "");
  ASSERT_NE(SimulatedTester(sim.get()), nullptr);
  // An empty machine list still yields one simulated tester.
  EXPECT_EQ(SimulatedTester(sim.get())->TesterCount(), 1u);
  auto real = MakeBackend(false, {}, "");
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(SimulatedTester(real.get()), nullptr);
}

}  // namespace
}  // namespace sondrix

TEST(BackendChoice, SimulatedMachineList) {
  const struct {
    const char* text;
    bool ok;
    std::vector<int> machines;
  } cases[] = {
      {"0", true, {0}},      {"0,3", true, {0, 3}}, {"9,9", true, {9, 9}}, {"", false, {}},
      {"0,", false, {}},     {",3", false, {}},     {"10", false, {}},    {"-1", false, {}},
      {"0, 3", false, {}},   {"a", false, {}},
  };
  for (const auto& c : cases) {
    // The leftover 7 shows that an accepted text replaces the list and a refused one empties it.
    std::vector<int> machines{7};
    EXPECT_EQ(sondrix::ParseSimulatedMachines(c.text, machines), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(machines, c.machines) << '"' << c.text << '"';
  }
}

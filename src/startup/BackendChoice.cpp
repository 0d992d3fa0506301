/*
 * Turns the simulation options into a backend: the machine list is parsed strictly, and the choice
 * between hidapi and the simulation is made once.
 */
#include "BackendChoice.h"

#include "HidapiBackend.h"
#include "SimBackend.h"

namespace sondrix {

std::unique_ptr<HidBackend> MakeBackend(bool simulate, std::vector<int> simMachines, std::string simState,
                                        std::string* error, std::chrono::milliseconds stateWait) {
  if (!simulate) return std::make_unique<HidapiBackend>();
  return MakeSimulatedTester(std::move(simMachines), std::move(simState), error, stateWait);
}

bool ParseSimulatedMachines(std::string_view list, std::vector<int>& machines) {
  machines.clear();
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view part = list.substr(0, comma);
    // Each part must be exactly one digit: "0,3" gives 0 and 3, while "12", "0," and an empty list
    // fail and drop what was collected so far.
    if (part.size() != 1 || part[0] < '0' || part[0] > '9') {
      machines.clear();
      return false;
    }
    machines.push_back(part[0] - '0');
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace sondrix

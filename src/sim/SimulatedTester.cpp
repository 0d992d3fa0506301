/*
 * Builds the simulated testers and attaches their state file before handing them out, so a caller
 * never gets a backend whose state file failed to open.
 */
#include "SimulatedTester.h"

#include "SimBackend.h"

namespace sondrix {

std::unique_ptr<SimBackend> MakeSimulatedTester(std::vector<int> machines, std::string stateFile,
                                                std::string* error, std::chrono::milliseconds stateWait) {
  if (machines.empty()) machines.push_back(0);
  auto sim = std::make_unique<SimBackend>(std::move(machines));
  std::string why;
  if (!stateFile.empty() && !sim->OpenStateFile(stateFile, stateWait, why)) {
    if (error) *error = why;
    return nullptr;
  }
  return sim;
}

// The cast gives null for a null pointer as well.
SimBackend* SimulatedTester(HidBackend* backend) { return dynamic_cast<SimBackend*>(backend); }

}  // namespace sondrix

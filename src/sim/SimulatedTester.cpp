#include "SimulatedTester.h"

#include <filesystem>

#include "SimBackend.h"

namespace sondrix {

std::unique_ptr<SimBackend> MakeSimulatedTester(std::vector<int> machines, std::string stateFile,
                                                std::string* error) {
  if (machines.empty()) machines.push_back(0);
  auto sim = std::make_unique<SimBackend>(std::move(machines));
  if (!stateFile.empty()) {
    std::error_code ec;
    if (std::filesystem::exists(stateFile, ec)) {
      sim->SetStateFile(stateFile);
      std::string why;
      if (!sim->LoadState(why)) {
        sim->SetStateFile("");  // keep the file the operator may want to mend
        if (error) *error = why;
        return nullptr;
      }
    } else {
      sim->SetStateFile(stateFile);
    }
  }
  return sim;
}

SimBackend* SimulatedTester(HidBackend* backend) { return dynamic_cast<SimBackend*>(backend); }

}  // namespace sondrix

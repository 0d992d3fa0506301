#pragma once
// Making the simulated tester with its state file, and finding it again behind a HidBackend (the
// GUI's menu for the simulated tester). No Qt.
#include <memory>
#include <string>
#include <vector>

#include "HidBackend.h"

namespace sondrix {

class SimBackend;

// Testers of `machines` (one tester of machine 0 when empty). stateFile: a state file loaded now
// when it exists and saved when the backend is destroyed ("" for none). Null only when the state
// file exists but cannot be read or understood; `error` (when given) then says why, and the file is
// left alone.
std::unique_ptr<SimBackend> MakeSimulatedTester(std::vector<int> machines, std::string stateFile,
                                                std::string* error = nullptr);

// The simulated tester behind a backend; null for real hardware.
SimBackend* SimulatedTester(HidBackend* backend);

}  // namespace sondrix

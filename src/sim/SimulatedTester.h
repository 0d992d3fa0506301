#pragma once
// Making the simulated tester with its state file, and finding it again behind a HidBackend (the
// GUI's menu for the simulated tester). No Qt.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "HidBackend.h"
#include "SimStateFile.h"

namespace sondrix {

class SimBackend;

// Testers of `machines` (one tester of machine 0 when empty). stateFile: a state file locked for the
// backend's life, loaded now when it exists and saved when it changed (see SimBackend::OpenStateFile;
// "" for none); `stateWait`: how long to wait for another program that holds it. Null only when the
// state file cannot be used (held, unreadable, not understood); `error` (when given) then says why,
// and the file is left alone.
std::unique_ptr<SimBackend> MakeSimulatedTester(std::vector<int> machines, std::string stateFile,
                                                std::string* error = nullptr,
                                                std::chrono::milliseconds stateWait = kSimStateWait);

// The simulated tester behind a backend; null for real hardware.
SimBackend* SimulatedTester(HidBackend* backend);

}  // namespace sondrix

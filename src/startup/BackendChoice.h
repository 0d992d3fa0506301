#pragma once
// The one place where a program picks its HidBackend, once, from its options: the simulated tester
// for --simulate, hidapi otherwise. Used by the main()s of both programs; nothing else asks which
// one it has. Only the GUI's menu for the simulated tester reaches the SimBackend, through
// SimulatedTester().
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "HidBackend.h"
#include "SimulatedTester.h"

namespace sondrix {

// simulate: testers of `simMachines` (one tester of machine 0 when empty). simState: a state file
// locked for the backend's life, loaded now when it exists and saved when it changed (see
// SimBackend::OpenStateFile; "" for none); `stateWait`: how long to wait for another program that
// holds it. Null only when the state file cannot be used (held, unreadable, not understood);
// `error` (when given) then says why, and the file is left alone.
std::unique_ptr<HidBackend> MakeBackend(bool simulate, std::vector<int> simMachines, std::string simState,
                                        std::string* error = nullptr,
                                        std::chrono::milliseconds stateWait = kSimStateWait);

// The machine numbers of "--simulate=0,3": numbers 0..9 separated by commas, nothing else. False
// (and `machines` empty) for any other text.
bool ParseSimulatedMachines(std::string_view list, std::vector<int>& machines);

}  // namespace sondrix

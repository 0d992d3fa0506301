#pragma once
// The test's simulated testers behind a command's own backend object: the command owns and destroys
// this, the test keeps the testers and looks at them afterwards.
#include <memory>
#include <string>
#include <vector>

#include "HidBackend.h"
#include "SimBackend.h"

namespace sondrix::test {

struct BorrowedBackend : HidBackend {
  explicit BorrowedBackend(SimBackend& s) : sim(s) {}
  std::vector<HidDeviceInfo> Enumerate() override { return sim.Enumerate(); }
  std::unique_ptr<HidHandle> Open(const std::string& path, std::string& error) override { return sim.Open(path, error); }
  SimBackend& sim;
};

}  // namespace sondrix::test

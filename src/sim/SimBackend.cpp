// The simulated testers themselves: making them, finding them in the enumeration, and their
// firmware's fields as tests and the 模拟器 menu see them. What a tester answers is SimFirmware.cpp,
// handles and faults SimWire.cpp, the state as text and its file SimStateText.cpp.
#include "SimBackend.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "SimStateFile.h"
#include "SimTester.h"

namespace sondrix {

using sim_fields::FieldSpec;
using sim_fields::Normalise;
using sim_fields::StoredFields;

SimBackend::SimBackend(std::vector<int> machines) : shared_(std::make_shared<Shared>()) {
  for (int m : machines) AddTester(m);
}

// Saves only when a state file is set. The lock ends with its block, so it is not held while
// SaveState runs, and a failure goes to stderr because a destructor has no caller to hand it to.
SimBackend::~SimBackend() {
  {
    std::lock_guard lock(stateMutex_);
    if (!stateFile_) return;
  }
  std::string error;
  if (!SaveState(error)) std::fprintf(stderr, "simulated tester: %s\n", error.c_str());
}

std::size_t SimBackend::AddTester(int machine) {
  std::lock_guard lock(shared_->mutex);
  auto t = std::make_shared<SimTester>();
  t->machine = machine;
  // Paths follow the machine number so a state file keeps fitting when the set of testers changes.
  std::string path = "sim:" + std::to_string(machine);
  // Looks for a free path by adding a counter from 2 up: three testers with machine number 3
  // become "sim:3", "sim:3.2" and "sim:3.3".
  for (int k = 2;; ++k) {
    bool taken = false;
    for (const auto& other : testers_) taken = taken || other->path == path;
    if (!taken) break;
    path = "sim:" + std::to_string(machine) + "." + std::to_string(k);
  }
  t->path = path;
  // The default is dereferenced unchecked, so every name in StoredFields() needs one. The keys
  // made here are the names Field and SetField accept.
  for (std::string_view f : StoredFields()) t->fields[std::string(f)] = *SimDefaultField(f, machine);
  testers_.push_back(std::move(t));
  return testers_.size() - 1;
}

std::size_t SimBackend::TesterCount() const {
  std::lock_guard lock(shared_->mutex);
  return testers_.size();
}

// At takes no lock itself; the accessors below hold shared_->mutex for as long as they use the
// reference. An index past the end throws std::out_of_range.
SimTester& SimBackend::At(std::size_t index) { return *testers_.at(index); }
const SimTester& SimBackend::At(std::size_t index) const { return *testers_.at(index); }

std::string SimBackend::Path(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).path;
}
int SimBackend::Machine(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).machine;
}

std::vector<HidDeviceInfo> SimBackend::Enumerate() {
  std::lock_guard lock(shared_->mutex);
  std::vector<HidDeviceInfo> out;
  for (const auto& t : testers_) {
    // An unplugged tester is only left out of the list; it stays in testers_, so the indexes of
    // the others do not move.
    if (!t->plugged) continue;
    HidDeviceInfo d;
    d.path = t->path;
    d.vendorId = TesterVendorId;
    d.productId = TesterProductId;
    d.hasManufacturer = true;
    // A number outside the table is allowed: that tester is still listed, with an empty
    // manufacturer string.
    if (t->machine >= 0 && t->machine < kMachineCount) {
      const std::string_view m = MachineStringTable[static_cast<std::size_t>(t->machine)];
      d.manufacturer.assign(m.begin(), m.end());
    }
    d.hasProduct = true;
    d.product.assign(TesterProductString.begin(), TesterProductString.end());
    out.push_back(std::move(d));
  }
  return out;
}

std::optional<CommandValue> SimBackend::Field(std::size_t index, std::string_view name) const {
  std::lock_guard lock(shared_->mutex);
  const auto& f = At(index).fields;
  const auto it = f.find(name);
  if (it == f.end()) return std::nullopt;
  // Returned by value, copied under the lock; nothing is returned for a name the tester does not
  // store.
  return it->second;
}

bool SimBackend::SetField(std::size_t index, std::string_view name, const CommandValue& value) {
  std::lock_guard lock(shared_->mutex);
  auto& f = At(index).fields;
  const auto it = f.find(name);
  if (it == f.end()) return false;
  // The name is looked up first, so FieldSpec is asked only about a field the tester has. A value
  // that Normalise refuses leaves the old one in place.
  auto normalised = Normalise(*FieldSpec(name), value);
  if (!normalised) return false;
  it->second = std::move(*normalised);
  return true;
}

void SimBackend::FixReadings(std::size_t index, std::optional<ChannelValues> readings) {
  std::lock_guard lock(shared_->mutex);
  // An empty optional takes earlier fixed readings away again.
  At(index).fixedReadings = readings;
}

void SimBackend::SetProcess(std::size_t index, SimProcess process) {
  std::lock_guard lock(shared_->mutex);
  // The process and the cleared last reading change under one lock, so no other holder of it sees
  // the new process beside the old reading.
  At(index).process = std::move(process);
  At(index).lastReading.reset();  // the next reading starts a run of the new process
}
SimProcess SimBackend::Process(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).process;
}
// SetProcess does not touch this count.
std::int64_t SimBackend::ProcessRuns(std::size_t index) const {
  std::lock_guard lock(shared_->mutex);
  return At(index).processRuns;
}

}  // namespace sondrix

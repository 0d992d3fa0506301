#pragma once
// The simulated testers' shared state, internal to src/sim: what one tester holds (its firmware's
// fields, its faults, the reports on their way to the host) and the state every handle and the
// backend share. The files split along its seams: SimFirmware.cpp (what the tester answers),
// SimWire.cpp (handles, wire timing and injected faults), SimStateText.cpp (the state as text),
// SimBackend.cpp (the testers themselves and their fields).
// Threading: every member of SimTester and of SimBackend::Shared is used under Shared::mutex only.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceCommands.h"
#include "SimBackend.h"

namespace sondrix {

namespace sim_fields {

// A field's name: its command's name without the GET_/SET_ prefix.
std::string_view FieldName(const CommandSpec& c);
// The row that describes a field's shape: its SET where there is one, else its GET; null for none.
const CommandSpec* FieldSpec(std::string_view field);
// Fields the firmware stores (every SET's field; the live readings are made, not stored).
std::vector<std::string_view> StoredFields();
// A value as the tester would hold it: numbers cut to the field's bits, texts to its width.
std::optional<CommandValue> Normalise(const CommandSpec& spec, const CommandValue& value);

}  // namespace sim_fields

// Everything the testers hold is guarded by one mutex: the link thread reads and writes reports
// while the window's thread (the 模拟器 menu) or a test changes faults. Nothing sleeps under it.
struct SimBackend::Shared {
  std::mutex mutex;
  std::condition_variable answered;  // a report was queued or became due
  std::chrono::microseconds latency{0};
  bool realTimeouts = true;
  int openHandles = 0;
};

using SimClock = std::chrono::steady_clock;

// An input report on its way to the host: readable from `due` on; an answer held back for a read
// that must time out first is not due until then.
struct PendingAnswer {
  HidReport report;
  SimClock::time_point due;
  bool afterTimeout = false;
};

struct SimTester {
  int machine = 0;
  std::string path;
  std::map<std::string, CommandValue, std::less<>> fields;
  std::optional<ChannelValues> fixedReadings;
  std::uint32_t sample = 0;

  bool plugged = true;
  unsigned generation = 0;  // bumped by every unplug; handles of an older generation are dead
  bool muted = false;
  bool delayNext = false;
  bool extraNext = false;
  SimFaults faults;
  SimProcess process;
  std::int64_t processRuns = 0;            // runs made so far; the next is run processRuns
  std::optional<SimClock::time_point> lastReading;  // of the run under way
  ChannelValues runReadings{};
  std::mt19937 jitter{0};         // seeded from faults.seed whenever the faults are set
  std::uint64_t answerCount = 0;  // answers produced, for late_every / extra_every
  std::string refuseReason;
  std::optional<std::uint8_t> pendingSet;  // a SET's request came, its data report is next
  std::deque<PendingAnswer> answers;       // input reports on their way, in order
  std::optional<HidReport> lateCopy;       // a doubled answer's copy held until the next request

  ChannelValues NextReadings();  // SimFirmware.cpp
  void Receive(const HidReport& report);  // the firmware's reaction to one output report (SimFirmware.cpp)

  // Faults (SimWire.cpp).
  void SetFaults(const SimFaults& f);
  void Answer(const HidReport& report);  // queues an answer as the faults have it
  void ReadTimedOut(bool realTime);      // a read on this tester gave up
  void RequestArrived();                 // a request report came: a held late copy is on its way
};

}  // namespace sondrix

#pragma once
// The simulated tester: a model of the tester's firmware behind the same HidBackend as real
// hardware. It holds the page (reference values, thresholds, mask, range) and every parameter,
// answers every GET of the command table at its place, takes a SET as a request report followed by
// its data report (and answers it by echoing the data, except SET_FW_USER_ID, which gets no answer),
// and produces live readings around its reference values with small deterministic noise.
//
// Fields are named as their commands without the GET_/SET_ prefix ("FW_VER", "SERIAL_1",
// "REFDATA", "MASK", "FW_LCD_STRING", ...) and hold a CommandValue in the command's form.
//
// Ownership: created once by MakeBackend() (or a test) and owned by main(); the link and the GUI
// borrow it. Handles share the tester they were opened on and stay safe if they outlive the backend.
// Threading: several link threads, one per tester, exchange reports at the same time while the
// window's thread or a test changes faults and fields; every member is safe to call from any thread,
// and each handle from the one thread that uses it (HidBackend.h). The testers' state is guarded by
// one mutex that is held only for short steps: a read waits for its answer, and a report's wire time
// is slept, without holding it, so testers never wait on each other's exchanges. The state file has
// its own mutex (taken before the testers' one, never after).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeviceCommands.h"
#include "HidBackend.h"
#include "hiddata.h"

namespace sondrix {

struct SimTester;
class SimStateFile;

// Faults of one tester that last (the state file's keys answer_delay_ms, jitter_ms, seed,
// late_every, extra_every, late_copy_every).
struct SimFaults {
  int answerDelayMs = 0;  // every answer arrives this long after its request
  int lateEvery = 0;      // every Nth answer arrives only after its read timed out (0: never)
  int extraEvery = 0;     // every Nth answer arrives twice (0: never)
  int jitterMs = 0;       // each answer a further random 0..jitterMs ms later (both copies of a doubled one alike)
  std::uint32_t seed = 0; // the jitter's sequence starts anew from this whenever the faults are set
  // Every Nth answer arrives twice, its copy kSimLateCopyMs after the tester received the next
  // request, so after the host's cleaning before it and ahead of that request's answer (0: never).
  int lateCopyEvery = 0;
  bool operator==(const SimFaults&) const = default;
};

// How long after the next request a late copy (SimFaults::lateCopyEvery) arrives, in milliseconds.
inline constexpr int kSimLateCopyMs = 2;
// A process behind a simulated tester's readings, so that checks differ as real units do. Readings
// are in the tester's counts. A run is a burst of readings: the first request after a pause of
// kSimRunGap (or the first of the program) starts the next run, and every request in the run gets
// that run's readings, so a check settles on them. Run k of channel c reads
//   REFDATA[c] + offset[c] + drift·k + (k ≥ stepAtRun ? stepSize : 0) + σ[c]·z
// with z standard normal from (seed, machine, k, c) alone, and with probability outlierRate one
// more of ±8 σ (±8 counts where σ is 0); rounded and held to 0..65535. `sigma` and `offset` hold
// one value for every channel or one per channel; empty is 0.
struct SimProcess {
  std::vector<double> sigma, offset;
  double driftPerRun = 0;
  std::int64_t stepAtRun = 0;
  double stepSize = 0;
  double outlierRate = 0;
  std::uint32_t seed = 0;
  bool Active() const {
    return !sigma.empty() || !offset.empty() || driftPerRun != 0 || stepSize != 0 || outlierRate != 0;
  }
  bool operator==(const SimProcess&) const = default;
};
inline constexpr std::chrono::milliseconds kSimRunGap{500};
// Channel `ch`'s reading in run `run` of the tester with machine number `machine`.
std::uint16_t SimProcessReading(const SimProcess& process, int machine, std::int64_t run, int ch, std::int32_t ref);

class SimBackend : public HidBackend {
 public:
  // One tester per machine number (0..9, repeats allowed), in enumeration order, at paths "sim:0",
  // "sim:1", ... by position.
  explicit SimBackend(std::vector<int> machines = {0});
  // Saves the state when a state file is open and the state changed (see OpenStateFile).
  ~SimBackend() override;
  SimBackend(const SimBackend&) = delete;
  SimBackend& operator=(const SimBackend&) = delete;

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidHandle> Open(const std::string& path, std::string& error) override;

  // Testers: index is the position in enumeration order.
  std::size_t AddTester(int machine);
  std::size_t TesterCount() const;
  std::string Path(std::size_t index) const;
  int Machine(std::size_t index) const;

  // The firmware's fields. Field() yields nothing for an unknown name; SetField() refuses an unknown
  // name or a value of the wrong shape.
  std::optional<CommandValue> Field(std::size_t index, std::string_view name) const;
  bool SetField(std::size_t index, std::string_view name, const CommandValue& value);
  // Live readings: fixed to exactly these values, or (nullopt) back to reference values plus noise.
  void FixReadings(std::size_t index, std::optional<ChannelValues> readings);

  // Faults.
  void Unplug(std::size_t index);   // gone from the enumeration; open handles fail from now on
  void Replug(std::size_t index);   // back; handles opened before the unplug stay dead
  bool Plugged(std::size_t index) const;
  void SetMuted(std::size_t index, bool muted);  // takes every report, answers none
  bool Muted(std::size_t index) const;
  void DelayNextAnswer(std::size_t index);  // next answer misses its read; it arrives after that read timed out
  void AddExtraAnswer(std::size_t index);   // next answer arrives twice
  void SetFaults(std::size_t index, SimFaults faults);
  SimFaults Faults(std::size_t index) const;
  // The process behind a tester's readings, and the runs it has made (kept in the state file, so
  // the next program goes on with the next run).
  void SetProcess(std::size_t index, SimProcess process);
  SimProcess Process(std::size_t index) const;
  std::int64_t ProcessRuns(std::size_t index) const;
  // Refuses every open with this reason ("" opens again).
  void RefuseOpen(std::size_t index, std::string reason);
  // Time one report takes on the wire, slept in each Write and in each Read that delivers a report.
  void SetLatency(std::chrono::microseconds perReport);
  // When false, a read that finds no answer returns at once instead of sleeping its time-out (for
  // tests that only care about the outcome). True by default, so a mute tester behaves as real.
  void SetRealTimeouts(bool real);

  // Handles open now, over all testers.
  int OpenHandles() const;

  // The state file (see SimStateFile.h): locked from OpenStateFile() until the backend goes (or
  // DiscardStateChanges()), loaded when it holds anything, and saved by SaveState() and at
  // destruction, each time only when the testers' state differs from what the file last got.
  // OpenStateFile fails, leaving the testers and the file as they were, on a file that is held by
  // another program past `wait`, cannot be read or parsed, or is not a regular file.
  bool OpenStateFile(const std::string& path, std::chrono::milliseconds wait, std::string& error);
  std::string StateFile() const;
  // False, with `error` naming the file, when a save was due and failed.
  bool SaveState(std::string& error);
  // Lets the file go without saving what changed (a run that ended in a usage error).
  void DiscardStateChanges();

  // The state as text: one section per tester, named by its path; one line per field. Parsed in
  // full before anything changes; `name` prefixes the line numbers of error messages.
  bool LoadStateText(std::string_view text, const std::string& name, std::string& error);
  std::string StateText() const;

  struct Shared;

 private:
  SimTester& At(std::size_t index);
  const SimTester& At(std::size_t index) const;

  std::shared_ptr<Shared> shared_;
  std::vector<std::shared_ptr<SimTester>> testers_;
  mutable std::mutex stateMutex_;           // guards stateFile_ and savedState_
  std::unique_ptr<SimStateFile> stateFile_;
  std::string savedState_;  // StateText() as the file last got it (or gave it)
};

// The value a fresh simulated tester holds in a field (the defaults of every tester).
std::optional<CommandValue> SimDefaultField(std::string_view name, int machine);

}  // namespace sondrix

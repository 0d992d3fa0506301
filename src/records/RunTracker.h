#pragma once
// Cuts the station's life into runs, one per unit: a run begins when the tester of the current
// machine number is found (at start, after it was not found, after a machine-number change, or when
// it turns up at another path), and ends when it is lost, when the machine number changes, or at
// exit. Its verdict comes from page 0's live readings: a verdict is settled when kSettleCount
// readings in a row give it; one settled FAIL latches the run to FAIL; PASS needs a settled PASS and
// no settled FAIL; anything else (nothing settled, only LOAD settled) leaves the run NONE.
//
// The judged reading of each channel is the median of the settled window that decided: the first
// settled FAIL window (the latch), or else the latest settled PASS window, so the limits recorded are
// those the unit last passed under. Limits, mask and reference are those of that window's last
// reading.
//
// A run is judged against one set of limits: a reading whose thresholds or reference values
// differ from those of the run's first reading (a page written, a configuration loaded, a baseline
// applied, other limits read back from the tester) ends the run and starts another for the same
// tester, which keeps the identity read so far and opens with a kLimitsChanged event, followed by
// the events since the last reading under the old limits (what brought the new ones).
//
// Plain C++, no Qt, no clock of its own: every input carries its time (UTC, milliseconds). Owned by
// whoever feeds it (the main dialog's adapter, the command line); one thread.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Run.h"

namespace sondrix::records {

inline constexpr int kSettleCount = 5;

// One reading of page 0 with the page's settings at that moment.
struct PageSample {
  std::array<std::int32_t, kRunChannels> reading{};
  std::array<std::int32_t, kRunChannels> high{};
  std::array<std::int32_t, kRunChannels> low{};
  std::array<std::int32_t, kRunChannels> ref{};
  std::array<std::uint8_t, kRunChannels> mask{};  // 0 = channel in use
};

// The grid's rule: FAIL when an active channel is above its upper or below its lower threshold,
// LOAD when no channel is active, PASS otherwise. A reading equal to a threshold is inside.
enum class PageVerdict { Pass, Fail, Load };
PageVerdict JudgePage(const PageSample& sample);
ChannelResult JudgeChannel(std::int32_t reading, std::int32_t low, std::int32_t high, bool masked);

// A fresh run id: a random (version 4) UUID, lower case with dashes.
std::string NewRunId();

class RunTracker {
 public:
  struct Setup {
    std::string station;
    std::string operatorName;
    std::function<std::string()> newId = NewRunId;  // tests give fixed ids
  };
  explicit RunTracker(Setup setup);

  // The tester of `machine` was found at `path`. Starts a run when none is open; ends the open one
  // and starts another when it was for another machine or path (a unit swapped between searches).
  void TesterFound(int machine, const std::string& path, std::int64_t nowMs);
  // The search found nothing: the open run ends.
  void TesterLost(std::int64_t nowMs);
  // The operator chose another machine number: the open run ends (unless it is that machine's).
  void MachineChanged(int machine, std::int64_t nowMs);
  // The program ends: the open run ends.
  void Exit(std::int64_t nowMs);

  // Serial numbers and firmware version as read from the tester; nullopt = that read got no answer
  // and the value stays as it was. Read once at a run's start and again after any write.
  void IdentityRead(const std::optional<std::string>& serial1, const std::optional<std::string>& serial2,
                    const std::optional<int>& fwVer);
  // True from a run's start until IdentityRead() is called for it.
  bool IdentityWanted() const { return open_ && !identityRead_; }

  // A live reading of page 0. Only counts while a run is open. Limits other than the run's end it
  // and start the next run (see above).
  void Reading(const PageSample& sample, std::int64_t nowMs);
  // A tick without a live reading (no answer, tester gone): the streak starts over.
  void ReadingMissed();

  // Something done to the unit. False (and nothing kept) when no run is open.
  bool Event(RunEvent event);
  // The code scanned for the unit on the tester. False (and nothing kept) when no run is open.
  bool UnitCode(const std::string& code);

  // The open run as it stands (verdict and channels so far); null when none is open.
  const Run* Current() const { return open_ ? &run_ : nullptr; }
  // The verdict the last kSettleCount readings agree on; nullopt while they do not (or are fewer).
  std::optional<PageVerdict> SettledNow() const;
  // Runs that ended since the last call, oldest first.
  std::vector<Run> TakeFinished();

 private:
  void Start(int machine, const std::string& path, std::int64_t nowMs);
  void End(std::int64_t nowMs);
  void Decide(const std::deque<PageSample>& window);
  void CopySettings(const PageSample& sample);
  // The run's limits give way to `sample`'s: the run ends and the next one starts.
  void LimitsChanged(const PageSample& sample, std::int64_t nowMs);

  Setup setup_;
  bool open_ = false;
  bool identityRead_ = false;
  bool failLatched_ = false;
  bool passSettled_ = false;
  bool decided_ = false;
  std::optional<PageSample> limits_;  // the run's first reading: the limits it is judged against
  std::size_t eventsJudged_ = 0;      // the run's events up to its last reading
  Run run_;
  std::deque<PageSample> window_;
  std::deque<PageVerdict> verdicts_;
  std::vector<Run> finished_;
};

}  // namespace sondrix::records

#pragma once
// One production run: a tester from the moment the station finds it until it is gone, with what was
// written into it and the verdict its live readings settled on. Plain data, no Qt: the segmentation
// builds it, the record store saves and loads it, statistics and reports read it.
// Texts (station, operator, tester, serials, event details) are UTF-8; whoever reads them from the
// tester converts its code page 936 bytes first.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sondrix::records {

inline constexpr int kRunChannels = 32;

enum class RunVerdict { None, Pass, Fail };
// A channel's result in the reading that decided the run: inside its limits, above the high limit,
// below the low limit, or not judged because it is masked.
enum class ChannelResult { Pass, High, Low, Masked };

// A channel whose reading is none (nothing settled) and which is not masked was not judged: its
// result says nothing then (see Judged()).
struct ChannelRecord {
  int ch = 0;                          // 0..31
  bool masked = false;
  std::int32_t low = 0;                // ThresholdLow of page 0 when the verdict settled
  std::int32_t high = 0;               // ThresholdHigh
  std::int32_t ref = 0;                // RefData
  std::optional<std::int32_t> reading; // median of the settled window; none when nothing settled
  ChannelResult result = ChannelResult::Masked;

  bool operator==(const ChannelRecord&) const = default;
};

// The kinds of event the programs record; a run read back from a fallback file with any other kind
// was not written by them (RunCheck.h).
inline constexpr const char* kConfigLoaded = "config_loaded";
inline constexpr const char* kPageWritten = "page_written";
inline constexpr const char* kBaselineApplied = "baseline_applied";
inline constexpr const char* kParamsWritten = "params_written";
// The event that opens a run started by a change of limits (RunTracker.h).
inline constexpr const char* kLimitsChanged = "limits_changed";

// The event a run gets as it ends when the link needed retries while it was open (detail: the
// count); `records stats` sums them per tester.
inline constexpr const char* kLinkRetries = "link_retries";
inline constexpr const char* kEventKinds[] = {kConfigLoaded, kPageWritten, kBaselineApplied, kParamsWritten,
                                              kLimitsChanged, kLinkRetries};

struct RunEvent {
  std::int64_t atMs = 0;   // UTC, milliseconds since the epoch
  std::string kind;        // "config_loaded", "page_written", "baseline_applied", "params_written", ...
  std::string detail;      // human-readable, one line (file name and SHA-256, page and values, ...)
  bool ok = true;          // the outcome: false when a step got no answer or was refused

  bool operator==(const RunEvent&) const = default;
};

struct Run {
  std::string runId;       // UUID, lower case with dashes
  std::string station;
  std::string operatorName;
  int machine = 0;
  std::string tester;      // device path of the tester
  std::string serial1;     // as read at the start, updated after a write
  std::string serial2;
  // What the operator scanned (or typed) to start this unit, UTF-8; "" when the run began by the
  // tester being found. Units are counted by it when present, else by serial number 2.
  std::string unitCode;
  std::optional<int> fwVer;
  std::int64_t startedMs = 0;  // UTC, milliseconds since the epoch
  std::int64_t endedMs = 0;    // 0 while the run is open
  RunVerdict verdict = RunVerdict::None;
  std::array<ChannelRecord, kRunChannels> channels{};
  std::vector<RunEvent> events;
  // Taken into the record from a fallback file (Fallback.h) rather than saved when it ended: the
  // file was out of reach then, and the run lay in a text file meanwhile. Part of its digest when
  // set, so the mark cannot be taken off unnoticed.
  bool fromFallback = false;

  bool operator==(const Run&) const = default;
};

const char* VerdictName(RunVerdict verdict);        // "PASS", "FAIL", "NONE"
const char* ResultName(ChannelResult result);       // "PASS", "HIGH", "LOW", "MASKED"
std::optional<RunVerdict> VerdictFromName(std::string_view name);
std::optional<ChannelResult> ResultFromName(std::string_view name);

// True when the channel's result means something: it is masked, or a settled reading was judged.
bool Judged(const ChannelRecord& channel);
// How far a judged reading lies beyond the limit it crossed (reading − high, or low − reading);
// 0 for a channel inside its limits, masked or not judged.
std::int64_t ExcessOf(const ChannelRecord& channel);
// What identifies the run's unit for counting: its unit code when it has one, else serial number 2
// ("" when it has neither).
inline std::string_view UnitKey(const Run& run) { return run.unitCode.empty() ? run.serial2 : run.unitCode; }

}  // namespace sondrix::records

/*
 * Maps verdicts and channel results to fixed names and back, and works out how far a reading lies
 * outside its limits. Both directions must keep the same spellings.
 */
#include "Run.h"

namespace sondrix::records {

// The name goes into the run's digest too, so a changed spelling makes an already saved run count
// as different content.
const char* VerdictName(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::Pass:
      return "PASS";
    case RunVerdict::Fail:
      return "FAIL";
    case RunVerdict::None:
      break;
  }
  return "NONE";
}

const char* ResultName(ChannelResult result) {
  switch (result) {
    case ChannelResult::Pass:
      return "PASS";
    case ChannelResult::High:
      return "HIGH";
    case ChannelResult::Low:
      return "LOW";
    case ChannelResult::Masked:
      break;
  }
  return "MASKED";
}

// Matches exactly, case included; anything else gives nullopt, not None.
std::optional<RunVerdict> VerdictFromName(std::string_view name) {
  if (name == "PASS") return RunVerdict::Pass;
  if (name == "FAIL") return RunVerdict::Fail;
  if (name == "NONE") return RunVerdict::None;
  return std::nullopt;
}

std::optional<ChannelResult> ResultFromName(std::string_view name) {
  if (name == "PASS") return ChannelResult::Pass;
  if (name == "HIGH") return ChannelResult::High;
  if (name == "LOW") return ChannelResult::Low;
  if (name == "MASKED") return ChannelResult::Masked;
  return std::nullopt;
}

// A masked channel counts even without a reading.
bool Judged(const ChannelRecord& channel) { return channel.masked || channel.reading.has_value(); }

std::int64_t ExcessOf(const ChannelRecord& channel) {
  if (!channel.reading) return 0;
  // Widened before subtracting: reading 130 over high 100 gives 30; reading 45 under low 50 gives
  // 5.
  if (channel.result == ChannelResult::High) return std::int64_t{*channel.reading} - channel.high;
  if (channel.result == ChannelResult::Low) return std::int64_t{channel.low} - *channel.reading;
  return 0;
}

}  // namespace sondrix::records

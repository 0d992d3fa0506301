#pragma once
// The live session with the tester, without Qt or windows: what each timer tick asks the tester,
// what a result changes (page 0, its liveness, the connection), and what the status line says.
// The window, `sondrix-cli readings` and `render`'s read-back use it, so the rules stand in one
// place and tests drive them directly.
//
// Threading: the Run...Poll functions do the exchanges and run wherever the link lives (the link
// thread in the window, the one thread of the command line). LiveSession itself belongs to one
// thread (the window's), which hands it the results.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PageSetting.h"
#include "hiddata.h"

namespace sondrix {

// The tester's side of page 0: what a read-back brings.
struct DeviceSettings {
  std::array<std::int32_t, kPageChannels> RefData{};
  std::array<std::int32_t, kPageChannels> ThresholdHigh{};
  std::array<std::int32_t, kPageChannels> ThresholdLow{};
  std::array<std::uint8_t, kPageChannels> Mask{};
  std::int32_t RangeMax = 0;
  std::int32_t RangeMin = 0;
  bool operator==(const DeviceSettings&) const = default;
};

// What the link knew at the end of a unit of work.
struct LinkSnapshot {
  bool found = false;       // a tester is open
  std::string path;         // its path ("" when none)
  std::string problem;      // why a present tester could not be used ("" when none)
  bool answering = false;   // the last exchange with it got its answer
  int lateMs = 0;           // the last exchange's answer came this long after its request, too late
                            // to be taken (0: it came in time or not at all)
  int timeoutMs = 0;        // the link's time-out
  long long retries = 0;    // the link's retries since it was made (hiddata::Retries())
  bool operator==(const LinkSnapshot&) const = default;
};

// One parameter (or page) command a user action sent, with whether it got its answer.
struct CommandOutcome {
  std::string command;  // "SET_SERIAL_2", "GET_SERIAL_2", "SET_MASK", ...
  bool answered = false;
  std::string sent;     // for texts: the bytes sent (code page 936); "" otherwise
  bool late = false;    // not answered in time: its answer came after the time-out and was dropped
};

// One unit of work on the link, as the window applies it and a recorder sees it. Plain data.
struct SessionUpdate {
  enum class Kind { Connection, Readings, Action };
  Kind kind = Kind::Connection;
  int machine = 0;            // the machine number the unit was asked for
  bool searched = false;      // a search was made (machine number 0..9)
  LinkSnapshot link;
  bool answered = false;      // every exchange of the unit got its answer
  std::optional<DeviceSettings> settings;   // a complete read-back
  std::optional<ChannelValues> readings;    // a reading that arrived
  std::string action;                       // the user action's name (Kind::Action)
  std::vector<CommandOutcome> commands;     // what the user action sent, in order
  bool page0Live = false;     // set by LiveSession::Apply: page 0's readings are live after it
};

LinkSnapshot Snapshot(const hiddata_ex& link);

// A user action's commands as the link ran them, for its outcome: fed by the link's exchange
// observer (Started) and once more when the action is over (Finished), on the link's thread.
struct ActionLog {
  std::vector<std::string> started;  // every command, in order
  std::vector<std::string> late;     // those whose answer came after the time-out
  void Started(const hiddata_ex& link, const CommandSpec& command);
  void Finished(const hiddata_ex& link);
  // The commands with their outcome, `failed` naming those without their own answer.
  std::vector<CommandOutcome> Outcomes(const std::vector<std::string>& failed) const;
};

// The six read-back GETs in order (references, upper and lower thresholds, mask, range max and
// min), stopping at the first without answer: then nothing.
std::optional<DeviceSettings> ReadBack(hiddata_ex& link);
void ApplySettings(const DeviceSettings& settings, PageSetting& page);

// The connection tick: a search for `machine` (none outside 0..9: the tester held so far stays),
// then the read-back when a tester is open.
SessionUpdate RunConnectionPoll(hiddata_ex& link, int machine);
// The reading tick: one GET_RAWDATA.
SessionUpdate RunReadingPoll(hiddata_ex& link, int machine);

// "N/M 完成；A、B 无应答": how many of `steps` went through and every one without answer, in order;
// those of `failed` that are also in `late` are named apart as "C 应答过慢".
std::string StepsSummary(int steps, const std::vector<std::string>& failed, const std::vector<std::string>& late = {});
// "测试仪应答过慢（1.5 s，限时 1 s）": an answer that came `lateMs` after its request, past the
// time-out.
std::string TooSlowText(int lateMs, int timeoutMs);

// "SET_FW_LCD_STRING 未能确认：…": a write whose answer came after the time-out and whose field
// cannot be read back, so whether the tester took it is unknown.
std::string UnconfirmedText(std::string_view command, int timeoutMs);
// "测试仪应答不稳定，已重试 N 次": the link needed `retries` extra exchanges for late answers.
std::string RetriesText(long long retries);

enum class PollKind { Connection, Readings };

class LiveSession {
 public:
  using Clock = std::chrono::steady_clock;
  // A message about a past action gives way to the connection state after this long.
  static constexpr std::chrono::seconds kOperationLifetime{10};
  // The status line says the tester needs retries until this long after the last one.
  static constexpr std::chrono::seconds kRetryNoticeLifetime{60};

  explicit LiveSession(int machine = 0) : machine_(machine) {}

  int Machine() const { return machine_; }
  // A new machine number: page 0 is not live until a reading of that machine's tester arrives.
  void SetMachine(int machine);

  // At most one poll of each kind waits on the link: a tick whose previous poll has not come back
  // is skipped (BeginPoll is false), so polling never piles up behind a slow or mute tester.
  bool BeginPoll(PollKind kind);
  void EndPoll(PollKind kind);
  bool PollPending(PollKind kind) const { return pending_[Index(kind)]; }

  // Takes a unit's result: the connection state, page 0's settings (only a complete read-back) and
  // readings, and liveness. A result asked for another machine number than the current one
  // changes no page. Sets update.page0Live. Ends the poll of its kind.
  void Apply(SessionUpdate& update, PageSetting& page0, Clock::time_point now);

  // The title's state: a tester was found at the last connection tick.
  bool Connected() const { return connected_; }
  // Page 0's readings come from the tester now: found, answering, the current machine's, and at
  // least one reading since start or since the machine number changed.
  bool Page0Live() const { return page0Live_; }
  const LinkSnapshot& Link() const { return link_; }

  // The status line, UTF-8. An operation message stands beside the connection state until it is
  // kOperationLifetime old or the connection state changes.
  void SetOperation(std::string text, Clock::time_point now);
  std::string ConnectionText() const;
  std::string OperationText(Clock::time_point now) const;
  std::string StatusLine(Clock::time_point now) const;
  // "测试仪应答不稳定，已重试 N 次" while a retry was needed within kRetryNoticeLifetime, N counting
  // every retry since the link was made; "" otherwise.
  std::string RetriesNotice(Clock::time_point now) const;

 private:
  static int Index(PollKind k) { return k == PollKind::Connection ? 0 : 1; }

  int machine_;
  bool known_ = false;  // a result has come since start
  bool connected_ = false;
  bool page0Live_ = false;
  LinkSnapshot link_;
  bool pending_[2] = {false, false};
  std::string operation_;
  Clock::time_point operationAt_{};
  std::string operationConnection_;  // ConnectionText() when the operation message was set
  std::optional<Clock::time_point> lastRetryAt_;  // when a result last brought more retries
};

}  // namespace sondrix

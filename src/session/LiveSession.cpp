/*
 * Turns exchanges with the tester into SessionUpdate values and those into the state and texts a
 * window shows. The poll functions run where the link lives and end by copying its state into the
 * update, so LiveSession never touches the link itself. A caller brackets each poll with BeginPoll
 * and Apply; Apply takes over the link state, updates page 0 if the result is for the current
 * machine, and decides whether its readings are live. The status texts are then computed on demand
 * from that stored state and the time passed in.
 */
#include "LiveSession.h"

#include <algorithm>
#include <utility>

#include "Printable.h"
#include "Tr.h"

namespace sondrix {

namespace {

// Into the destination directly: GCC 12 at -O2 gave a returned temporary of this the same stack
// slot as the next GET's result, and the values were lost.
void WidenInto(const ChannelValues& v, std::array<std::int32_t, kPageChannels>& out) {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = v[i];
}

}  // namespace

LinkSnapshot Snapshot(const hiddata_ex& link) {
  return {link.HasDevice(), link.DevicePath(), link.SearchProblem(), link.Responsive(), link.LateAnswerMs(),
          link.Timeout(), link.Retries()};
}

// The observer runs before the next command starts, while the link still tells how the one before
// it ended.
void ActionLog::Started(const hiddata_ex& link, const CommandSpec& command) {
  // Records the lateness of the previous command while the link still holds it. The last command
  // has no successor, so the caller has to call Finished itself.
  Finished(link);
  started.emplace_back(command.name);
}

void ActionLog::Finished(const hiddata_ex& link) {
  // Comparing with late.back() keeps a command from being listed twice when Finished runs again
  // with no new command started.
  if (!started.empty() && link.LateAnswerMs() > 0 && (late.empty() || late.back() != started.back()))
    late.push_back(started.back());
}

std::vector<CommandOutcome> ActionLog::Outcomes(const std::vector<std::string>& failed) const {
  std::vector<CommandOutcome> out;
  for (const std::string& name : started) {
    const bool bad = std::find(failed.begin(), failed.end(), name) != failed.end();
    const bool slow = std::find(late.begin(), late.end(), name) != late.end();
    // Late is set only for a command that also failed: one in `late` but not in `failed` counts as
    // answered.
    out.push_back({name, !bad, {}, bad && slow});
  }
  return out;
}

// The values gather in a local and leave only when all six have arrived, so ApplySettings never
// mixes new and old ones on a page.
std::optional<DeviceSettings> ReadBack(hiddata_ex& link) {
  DeviceSettings s;
  const auto ref = link.GET_REFDATA();
  if (!ref) return std::nullopt;
  WidenInto(*ref, s.RefData);
  const auto high = link.GET_THRESHOLDHIGH();
  if (!high) return std::nullopt;
  WidenInto(*high, s.ThresholdHigh);
  const auto low = link.GET_THRESHOLDLOW();
  if (!low) return std::nullopt;
  WidenInto(*low, s.ThresholdLow);
  const auto mask = link.GET_MASK();
  if (!mask) return std::nullopt;
  s.Mask = *mask;
  const auto max = link.GET_RANGE_MAX();
  if (!max) return std::nullopt;
  s.RangeMax = *max;
  const auto min = link.GET_RANGE_MIN();
  if (!min) return std::nullopt;
  s.RangeMin = *min;
  return s;
}

void ApplySettings(const DeviceSettings& s, PageSetting& page) {
  page.RefData = s.RefData;
  page.ThresholdHigh = s.ThresholdHigh;
  page.ThresholdLow = s.ThresholdLow;
  page.Mask = s.Mask;
  page.RangeMax = s.RangeMax;
  page.RangeMin = s.RangeMin;
}

SessionUpdate RunConnectionPoll(hiddata_ex& link, int machine) {
  SessionUpdate u;
  u.kind = SessionUpdate::Kind::Connection;
  u.machine = machine;
  u.searched = machine >= 0 && machine < kMachineCount;
  if (u.searched) link.OpenMachine(machine);
  if (link.HasDevice()) {
    u.settings = ReadBack(link);
    u.answered = u.settings.has_value();
  }
  // Taken after the exchanges, so that `answering` and `lateMs` describe the last of them and not
  // the state before the poll.
  u.link = Snapshot(link);
  return u;
}

SessionUpdate RunReadingPoll(hiddata_ex& link, int machine) {
  SessionUpdate u;
  u.kind = SessionUpdate::Kind::Readings;
  u.machine = machine;
  u.readings = link.GET_RAWDATA();
  u.answered = u.readings.has_value();
  u.link = Snapshot(link);
  return u;
}

// With 5 steps, A and B in `failed` and B also in `late`, the untranslated text is "3/5 完成；A 无应答；B
// 应答过慢". Names only in `late` are not mentioned and still count as done.
std::string StepsSummary(int steps, const std::vector<std::string>& failed, const std::vector<std::string>& late) {
  std::string silent, slow;
  for (const std::string& name : failed) {
    std::string& names = std::find(late.begin(), late.end(), name) != late.end() ? slow : silent;
    if (!names.empty()) names += translate("LiveSession", "、");
    names += name;
  }
  const std::string done = std::to_string(std::max(0, steps - static_cast<int>(failed.size())));
  std::string text = silent.empty() ? Arg(translate("LiveSession", "%1/%2 完成"), {done, std::to_string(steps)})
                                    : Arg(translate("LiveSession", "%1/%2 完成；%3 无应答"),
                                          {done, std::to_string(steps), silent});
  if (!slow.empty()) text = Arg(translate("LiveSession", "%1；%2 应答过慢"), {text, slow});
  return text;
}

namespace {
// Seconds to a tenth, without a trailing ".0": 1500 ms is "1.5", 1000 ms is "1".
std::string Seconds(int ms) {
  // Adding 50 rounds to the nearest tenth: 1449 ms gives 14 and "1.4", 1450 ms gives 15 and "1.5",
  // 40 ms gives "0". Negative times count as 0.
  const int tenths = (std::max(ms, 0) + 50) / 100;
  std::string s = std::to_string(tenths / 10);
  if (tenths % 10) s += "." + std::to_string(tenths % 10);
  return s;
}
}  // namespace

std::string TooSlowText(int lateMs, int timeoutMs) {
  return Arg(translate("LiveSession", "测试仪应答过慢（%1 s，限时 %2 s）"), {Seconds(lateMs), Seconds(timeoutMs)});
}

std::string UnconfirmedText(std::string_view command, int timeoutMs) {
  return Arg(translate("LiveSession", "%1 未能确认：测试仪的应答晚于限时 %2 s，且该项无法读回核实"),
             {std::string(command), Seconds(timeoutMs)});
}

std::string RetriesText(long long retries) {
  return Arg(translate("LiveSession", "测试仪应答不稳定，已重试 %1 次"), {std::to_string(retries)});
}

void LiveSession::SetMachine(int machine) {
  if (machine != machine_) page0Live_ = false;
  machine_ = machine;
}

bool LiveSession::BeginPoll(PollKind kind) {
  // Each true has to be matched by an EndPoll. Apply does that for a poll's result; if a result
  // never reaches Apply, the caller must call EndPoll, or this kind is not polled again.
  bool& p = pending_[Index(kind)];
  if (p) return false;
  p = true;
  return true;
}

void LiveSession::EndPoll(PollKind kind) { pending_[Index(kind)] = false; }

void LiveSession::Apply(SessionUpdate& u, PageSetting& page0, Clock::time_point now) {
  // Has to come before link_ is overwritten. The count is a running total, so going from 3 to 5
  // means new retries, while an equal count leaves the time of the last one alone.
  if (u.link.retries > link_.retries) lastRetryAt_ = now;
  known_ = true;
  link_ = u.link;
  // False for a unit queued before SetMachine changed the number. Its link state is still taken,
  // but its values stay off the page.
  const bool current = u.machine == machine_;
  switch (u.kind) {
    case SessionUpdate::Kind::Connection:
      EndPoll(PollKind::Connection);
      connected_ = u.link.found;
      if (current && u.settings) ApplySettings(*u.settings, page0);
      // A connection poll can only end liveness; it takes a reading to start it.
      if (!u.link.found || !u.answered) page0Live_ = false;
      break;
    case SessionUpdate::Kind::Readings:
      EndPoll(PollKind::Readings);
      if (current && u.readings) std::copy(u.readings->begin(), u.readings->end(), page0.Reading.begin());
      // Assigned both ways: a missing reading, or one asked for another machine, also ends
      // liveness.
      page0Live_ = current && u.link.found && u.readings.has_value();
      break;
    case SessionUpdate::Kind::Action:
      // An action ends no poll, and like a connection poll it can only take liveness away.
      if (!u.link.found || !u.link.answering) page0Live_ = false;
      break;
  }
  u.page0Live = page0Live_;
}

void LiveSession::SetOperation(std::string text, Clock::time_point now) {
  operation_ = std::move(text);
  operationAt_ = now;
  // Kept so that OperationText can notice a change by comparing texts; a different path or
  // lateness counts as a change too.
  operationConnection_ = ConnectionText();
}

// The order matters: each case relies on those above having been ruled out. A late answer comes
// before plain silence because both have `answering` false, and a search problem is told only when
// no tester is open.
std::string LiveSession::ConnectionText() const {
  const std::string m = std::to_string(machine_);
  if (!known_) return Arg(translate("LiveSession", "正在查找 #%1 号测试仪…"), {m});
  if (link_.found && !link_.answering && link_.lateMs > 0) return TooSlowText(link_.lateMs, link_.timeoutMs);
  if (link_.found && !link_.answering) return Arg(translate("LiveSession", "测试仪 %1 无应答"), {Printable(link_.path)});
  if (link_.found) return Arg(translate("LiveSession", "已连接测试仪：%1"), {Printable(link_.path)});
  if (!link_.problem.empty()) return Arg(translate("LiveSession", "无法使用测试仪：%1"), {link_.problem});
  if (machine_ < 0 || machine_ >= kMachineCount)
    return Arg(translate("LiveSession", "机号 %1 不在 0..9 之内，不搜索测试仪"), {m});
  return Arg(translate("LiveSession", "未找到 #%1 号测试仪"), {m});
}

std::string LiveSession::OperationText(Clock::time_point now) const {
  // A message set at 0 s is still shown at 9.9 s and gone at exactly 10 s.
  if (operation_.empty() || now - operationAt_ >= kOperationLifetime || ConnectionText() != operationConnection_)
    return {};
  return operation_;
}

std::string LiveSession::RetriesNotice(Clock::time_point now) const {
  if (!lastRetryAt_ || now - *lastRetryAt_ >= kRetryNoticeLifetime || link_.retries <= 0) return {};
  return RetriesText(link_.retries);
}

std::string LiveSession::StatusLine(Clock::time_point now) const {
  std::string line = ConnectionText();
  if (const std::string retries = RetriesNotice(now); !retries.empty())
    line = Arg(translate("LiveSession", "%1　|　%2"), {line, retries});
  const std::string op = OperationText(now);
  return op.empty() ? line : Arg(translate("LiveSession", "%1　|　%2"), {line, op});
}

}  // namespace sondrix

/*
 * Compares two lists of runs and stops at the first disagreement, which it words as one line of
 * text. CompareRecordWithLine matches runs by runId, walking the record against the line and then
 * the line against the record. For a matched pair it calls FirstRunDifference, which goes through
 * columns, channels and events in that order. At each level an empty string means equal, so the
 * first text that is not empty is passed up. The record's side is the first argument, so messages
 * read record ≠ line.
 */
#include "LineCompare.h"

#include <map>

#include "RecordJson.h"
#include "Tr.h"

namespace sondrix::records {

namespace {

// The quotes keep an empty string visible and tell the text "null" from a missing number.
std::string ValueText(const std::string& value) { return "\"" + value + "\""; }
// Callers widen integers with std::int64_t{...}: a plain int would be ambiguous between this
// overload and the bool one.
std::string ValueText(std::int64_t value) { return std::to_string(value); }
std::string ValueText(bool value) { return value ? "true" : "false"; }
std::string ValueText(const std::optional<std::int32_t>& value) { return value ? std::to_string(*value) : "null"; }

// Returns true on a difference, so a chain of calls joined by || stops at the first one. `out` is
// written only then; equal fields leave it empty.
template <typename T>
bool FieldDiffers(std::string* out, const std::string& field, const T& a, const T& b) {
  if (a == b) return false;
  *out = field + ": " + ValueText(a) + " ≠ " + ValueText(b);
  return true;
}

std::string ChannelDifference(int index, const ChannelRecord& a, const ChannelRecord& b) {
  std::string out;
  const std::string at = "channel " + std::to_string(index) + " ";
  // When the ch values differ, the channel is reported as not on the line and its other fields are
  // not compared.
  if (b.ch != a.ch) return at + translate("LineCompare", "不在线上");
  (void)(FieldDiffers(&out, at + "masked", a.masked, b.masked) ||
         FieldDiffers(&out, at + "low", std::int64_t{a.low}, std::int64_t{b.low}) ||
         FieldDiffers(&out, at + "high", std::int64_t{a.high}, std::int64_t{b.high}) ||
         FieldDiffers(&out, at + "ref", std::int64_t{a.ref}, std::int64_t{b.ref}) ||
         FieldDiffers(&out, at + "reading", a.reading, b.reading) ||
         FieldDiffers(&out, at + "result", std::string(ResultName(a.result)), std::string(ResultName(b.result))));
  return out;
}

// The index counts from 0: a second event that differs only in ok gives "event 1 ok: true ≠
// false".
std::string EventDifference(std::size_t index, const RunEvent& a, const RunEvent& b) {
  std::string out;
  const std::string at = "event " + std::to_string(index) + " ";
  (void)(FieldDiffers(&out, at + "at", a.atMs, b.atMs) || FieldDiffers(&out, at + "kind", a.kind, b.kind) ||
         FieldDiffers(&out, at + "detail", a.detail, b.detail) || FieldDiffers(&out, at + "ok", a.ok, b.ok));
  return out;
}

}  // namespace

std::string FirstRunDifference(const Run& a, const Run& b) {
  std::string out;
  if (FieldDiffers(&out, "station", a.station, b.station) || FieldDiffers(&out, "operator", a.operatorName, b.operatorName) ||
      FieldDiffers(&out, "machine", std::int64_t{a.machine}, std::int64_t{b.machine}) ||
      FieldDiffers(&out, "tester", a.tester, b.tester) || FieldDiffers(&out, "serial_1", a.serial1, b.serial1) ||
      FieldDiffers(&out, "serial_2", a.serial2, b.serial2) || FieldDiffers(&out, "fw_ver", a.fwVer, b.fwVer) ||
      FieldDiffers(&out, "started", a.startedMs, b.startedMs) || FieldDiffers(&out, "ended", a.endedMs, b.endedMs) ||
      FieldDiffers(&out, "verdict", std::string(VerdictName(a.verdict)), std::string(VerdictName(b.verdict))))
    return out;
  for (std::size_t i = 0; i < a.channels.size(); ++i) {
    out = ChannelDifference(static_cast<int>(i), a.channels[i], b.channels[i]);
    if (!out.empty()) return out;
  }
  // Sizes are compared first, so the loop below can index both event lists by the same i.
  if (a.events.size() != b.events.size())
    return "events: " + std::to_string(a.events.size()) + " ≠ " + std::to_string(b.events.size());
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    out = EventDifference(i, a.events[i], b.events[i]);
    if (!out.empty()) return out;
  }
  return {};
}

// With runs A and B in the record, B waiting and only A on the line with equal content, the result
// is compared 1, waiting 1 and no difference. After a difference the counts cover only the runs
// handled before it.
LineComparison CompareRecordWithLine(const std::vector<Run>& local, const std::set<std::string>& waiting,
                                     const std::vector<Run>& line) {
  LineComparison result;
  // The map points into `line`, which must stay unchanged while the map is in use.
  std::map<std::string, const Run*> onLine;
  for (const Run& run : line) onLine.emplace(run.runId, &run);
  std::set<std::string> recorded;
  for (const Run& run : local) {
    recorded.insert(run.runId);
    const bool queued = waiting.count(run.runId) > 0;
    const auto there = onLine.find(run.runId);
    if (there == onLine.end()) {
      // Absence from the line is expected only for a queued run; for any other run it is the
      // difference reported below.
      if (queued) {
        ++result.waiting;
        continue;
      }
      result.difference = Arg(translate("LineCompare", "运行 %1（工位 %2，开始于 %3）已离开待上传队列，但不在线上"),
                              {run.runId, run.station, IsoUtc(run.startedMs)});
      return result;
    }
    // A queued run that the line already holds is compared too. If equal it counts as compared,
    // not as waiting; if not, the message says that it is still queued.
    if (const std::string why = FirstRunDifference(run, *there->second); !why.empty()) {
      result.difference =
          queued ? Arg(translate("LineCompare", "运行 %1 仍在待上传队列中，线上同一编号的运行却不同：%2"), {run.runId, why})
                 : Arg(translate("LineCompare", "运行 %1 在线上的内容与记录不同：%2"), {run.runId, why});
      return result;
    }
    ++result.compared;
  }
  // This pass runs only after the whole record has been walked, so `recorded` holds every id of
  // `local` and a missing one is truly unknown to the record.
  for (const Run& run : line) {
    if (recorded.count(run.runId) == 0) {
      result.difference = Arg(translate("LineCompare", "线上有工位 %1 的运行 %2（开始于 %3），记录中却没有"),
                              {run.station, run.runId, IsoUtc(run.startedMs)});
      return result;
    }
  }
  return result;
}

}  // namespace sondrix::records

/*
 * Turns the rejudging figures into JSON for programs and an aligned table for people. Both forms
 * take the same RejudgeReport: RejudgeJson() writes full-precision numbers and every change the
 * report kept, while RejudgeText() leaves out channels without failures and cuts the list of units
 * to the number asked for. The small helpers for quoting, numbers and channel labels keep each
 * form consistent.
 */
#include "WhatIfFormat.h"

#include <algorithm>
#include <cstdio>

#include "StatsFormat.h"
#include "Tr.h"

namespace sondrix::stats {

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Number(double v) {
  char buf[64];
  // 17 significant digits let a reader get the identical double back, at the price of 0.1
  // appearing as 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
// A yield without units is thus null, distinct from a yield of 0.
std::string Number(const std::optional<double>& v) { return v ? Number(*v) : "null"; }

namespace {

std::string Ch(int ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ch);
  return buf;
}

}  // namespace

std::string VerdictCountsJson(const VerdictCounts& c) {
  std::string j = "{\"runs\": " + std::to_string(c.runs) + ", \"pass_runs\": " + std::to_string(c.pass) +
                  ", \"fail_runs\": " + std::to_string(c.fail) + ", \"none_runs\": " + std::to_string(c.none) +
                  ", \"units\": " + std::to_string(c.units) + ", \"first_pass_units\": " + std::to_string(c.firstPassUnits) +
                  ", \"first_pass_yield\": " + Number(c.firstPassYield) + ", \"failures\": [";
  // Lists channels with no failures too, so a channel's place in the array equals its number.
  for (int k = 0; k < kChannels; ++k) {
    j += std::string(k ? ", " : "") + "{\"ch\": " + std::to_string(k) + ", \"high\": " +
         std::to_string(c.high[static_cast<std::size_t>(k)]) + ", \"low\": " + std::to_string(c.low[static_cast<std::size_t>(k)]) + "}";
  }
  return j + "]}";
}

std::string YieldText(const VerdictCounts& c) {
  return FormatPercent(c.firstPassYield) + " (" + std::to_string(c.firstPassUnits) + "/" + std::to_string(c.units) + ")";
}

// Gives members without the enclosing braces, so the caller can put its own beside them.
// "changed_units" can exceed the length of "changes", as the accumulator caps what it keeps.
std::string RejudgeJson(const RejudgeReport& r) {
  std::string j = "\"recorded\": " + VerdictCountsJson(r.recorded) + ", \"rejudged\": " + VerdictCountsJson(r.rejudged) +
                  ", \"runs_without_readings\": " + std::to_string(r.runsWithoutReadings) +
                  ", \"changed_units\": " + std::to_string(r.changedUnits) + ", \"changes\": [";
  for (std::size_t i = 0; i < r.changes.size(); ++i) {
    const VerdictChange& c = r.changes[i];
    std::string failing;
    for (std::size_t f = 0; f < c.failing.size(); ++f) failing += (f ? ", " : "") + std::to_string(c.failing[f]);
    j += std::string(i ? ", " : "") + "{\"serial2\": " + JsonText(c.serial2) + ", \"run_id\": " + JsonText(c.runId) +
         ", \"started_ms\": " + std::to_string(c.startedMs) + ", \"recorded\": \"" + records::VerdictName(c.recorded) +
         "\", \"rejudged\": \"" + records::VerdictName(c.rejudged) + "\", \"failing\": [" + failing + "]}";
  }
  return j + "]";
}

// The comparison for people: counts and yields side by side, failures of every channel that has
// any, then the units whose verdict would change.
std::string RejudgeText(const RejudgeReport& r, std::size_t shown) {
  // Widths are measured in display columns, since a Chinese character takes more bytes than
  // columns. Text wider than its column is not cut: the fill stops at zero, as a negative count
  // would turn into a huge size. "PASS/FAIL/NONE" has 14 columns and gets 12 spaces.
  const auto pad = [](const std::string& s, int width, bool left) {
    const std::string fill(static_cast<std::size_t>(std::max(0, width - DisplayColumns(s))), ' ');
    return left ? s + fill : fill + s;
  };
  const auto row = [&pad](const std::string& label, const std::string& a, const std::string& b) {
    return "  " + pad(label, 26, true) + " " + pad(a, 22, false) + " " + pad(b, 22, false) + "\n";
  };
  const auto verdicts = [](const VerdictCounts& c) {
    return std::to_string(c.pass) + "/" + std::to_string(c.fail) + "/" + std::to_string(c.none);
  };
  std::string t = row("", translate("WhatIf", "记录"), translate("WhatIf", "重新判定"));
  t += row(translate("WhatIf", "运行"), std::to_string(r.recorded.runs), std::to_string(r.rejudged.runs));
  t += row("PASS/FAIL/NONE", verdicts(r.recorded), verdicts(r.rejudged));
  t += row(translate("WhatIf", "单元"), std::to_string(r.recorded.units), std::to_string(r.rejudged.units));
  t += row(translate("WhatIf", "一次通过率"), YieldText(r.recorded), YieldText(r.rejudged));
  std::string channels;
  for (int k = 0; k < kChannels; ++k) {
    // One side with a failure is enough for a row, so channels that only the new limits fail, or
    // no longer fail, are shown.
    if (r.recorded.Failures(k) == 0 && r.rejudged.Failures(k) == 0) continue;
    const auto i = static_cast<std::size_t>(k);
    channels += row(Arg(translate("WhatIf", "通道 %1 失效 (HIGH/LOW)"), {Ch(k)}),
                    std::to_string(r.recorded.high[i]) + "/" + std::to_string(r.recorded.low[i]),
                    std::to_string(r.rejudged.high[i]) + "/" + std::to_string(r.rejudged.low[i]));
  }
  t += channels.empty() ? "  " + translate("WhatIf", "没有通道失效") + "\n" : channels;
  if (r.runsWithoutReadings > 0)
    t += "  " + Arg(translate("WhatIf", "%1 个运行没有记录判定读数，重新判定为 NONE"), {std::to_string(r.runsWithoutReadings)}) + "\n";
  if (r.changedUnits == 0) {
    t += "  " + translate("WhatIf", "没有单元的判定会改变") + "\n";
    return t;
  }
  // Two caps apply, the caller's and the one the accumulator kept to.
  const std::size_t n = std::min(shown, r.changes.size());
  // Compared with the full total, not with the kept list: with 25 changed units, 20 kept and 50
  // asked for, the heading says that 20 of 25 follow.
  t += "  " + (static_cast<std::int64_t>(n) < r.changedUnits
                   ? Arg(translate("WhatIf", "判定会改变的单元: %1 (前 %2 个，全部见 --json)"),
                         {std::to_string(r.changedUnits), std::to_string(n)})
                   : Arg(translate("WhatIf", "判定会改变的单元: %1"), {std::to_string(r.changedUnits)})) +
       "\n";
  for (std::size_t i = 0; i < n; ++i) {
    const VerdictChange& c = r.changes[i];
    std::string failing;
    // Each number brings its own leading space, which also parts the first from the label: " 03
    // 07".
    for (int f : c.failing) failing += " " + Ch(f);
    t += "    " + (c.serial2.empty() ? "(" + translate("WhatIf", "无序列号") + ")" : c.serial2) + "  " + (c.runId.empty() ? "" : c.runId + "  ") +
         FormatUtcMinute(c.startedMs) + "  " + records::VerdictName(c.recorded) + " -> " +
         records::VerdictName(c.rejudged) +
         (failing.empty() ? "" : "  " + Arg(translate("WhatIf", "通道%1"), {failing})) + "\n";
  }
  return t;
}

}  // namespace sondrix::stats

/*
 * Turns finished statistics into text for people and into JSON, for a whole report or for one
 * split into parts. GroupsJson and StatsText do the main work, and the split versions call them
 * once per part and then append the differences between parts. A value that is missing or not
 * finite becomes null in JSON and a dash in text. NullReasonKey finds out why a channel figure is
 * missing: the JSON prints its key, and NullReason turns the same key into translated words.
 * Nothing is computed anew here beyond rounding, scaling and layout.
 */
#include "StatsFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "Split.h"
#include "Tr.h"

namespace sondrix::stats {

namespace {

std::string JsonNumber(double v) {
  // JSON has no form for infinity or NaN, so both become null.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // to_chars without a precision writes the shortest digits that read back as the same double,
  // whatever the locale. It adds no terminating zero, which is why the string is built from the
  // range up to end.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "null";
  return std::string(buf, end);
}

std::string JsonNumber(const std::optional<double>& v) { return v ? JsonNumber(*v) : "null"; }
std::string JsonNumber(const std::optional<std::int32_t>& v) { return v ? std::to_string(*v) : "null"; }
// An interval is written whole or not at all: one missing end makes the pair null.
std::string Pair(const std::optional<double>& a, const std::optional<double>& b) {
  return a && b ? "[" + JsonNumber(*a) + ", " + JsonNumber(*b) + "]" : "null";
}

}  // namespace

// Tells why a field of the channel has no value. The caller must already know that it has none,
// since a field with a value also gets some key. The order of the tests decides which reason wins:
// cpk of a channel with equal limits and no readings gives limits_equal, because the limits are
// tested before the readings.
const char* NullReasonKey(const ChannelCapability& c, std::string_view field) {
  // An interval is missing for the same reason as the index it surrounds.
  if (field == "cpk_ci") return NullReasonKey(c, "cpk");
  if (field == "ppk_ci") return NullReasonKey(c, "ppk");
  // These two have their own minimum, tested ahead of the general reasons, so a channel with no
  // readings also reports fewer_than_8_readings here.
  if (field == "normality" || field == "percentile") {
    if (c.n < 8) return "fewer_than_8_readings";
    if (c.sdOverall && !(*c.sdOverall > 0)) return "sd_zero";
    if (!c.adP) return "not_computable";
    // Percentile figures belong to a distribution found not normal. For a normal one their absence
    // is the expected outcome and gets its own key.
    if (field == "percentile" && !c.NonNormal()) return "normality_not_rejected";
  }
  const bool index = field == "cp" || field == "cpk" || field == "pp" || field == "ppk";
  if (index) {
    // cp and pp need the width between two limits. With one limit they stop here, while cpk and
    // ppk go on to the tests of the readings below.
    const bool twoSided = field == "cp" || field == "pp";
    switch (c.sides) {
      case Sides::Equal: return "limits_equal";
      case Sides::Inverted: return "low_above_high";
      case Sides::Neither: return "no_limit_in_effect";
      case Sides::UpperOnly:
        if (twoSided) return "upper_limit_only";
        break;
      case Sides::LowerOnly:
        if (twoSided) return "lower_limit_only";
        break;
      case Sides::Both: break;
    }
  }
  if (c.n == 0) return "no_readings";
  if ((field == "in_control" || field == "stability_tests") && c.stability.verdict == Verdict::TooFew) return "too_few";
  if ((field == "in_control" || field == "stability_tests") && c.stability.verdict == Verdict::Stuck) return "stuck";
  // One reading already has a mean, a minimum and a maximum; a spread, and whatever is built on
  // it, needs two.
  if (c.n == 1 && field != "mean" && field != "min" && field != "max") return "one_reading";
  // Written as !(x > 0) so that a NaN is caught along with zero. The overall deviation is tested
  // first, so when both are zero sd_zero is the reason given.
  if (index && c.sdOverall && !(*c.sdOverall > 0)) return "sd_zero";
  if (index && c.sdWithin && !(*c.sdWithin > 0)) return "sd_within_zero";
  return "not_computable";
}

std::string NullReason(const ChannelCapability& c, std::string_view field) {
  // Held as a string_view so that == below compares characters, not pointers. A key without a
  // branch of its own ends in the general text of the last line.
  const std::string_view key = NullReasonKey(c, field);
  if (key == "limits_equal") return SidesText(Sides::Equal);
  if (key == "low_above_high") return SidesText(Sides::Inverted);
  if (key == "no_limit_in_effect") return SidesText(Sides::Neither);
  if (key == "upper_limit_only") return translate("StatsFormat", "仅上限");
  if (key == "lower_limit_only") return translate("StatsFormat", "仅下限");
  if (key == "no_readings") return translate("StatsFormat", "无读数");
  if (key == "one_reading") return translate("StatsFormat", "读数不足 2 个");
  if (key == "sd_zero") return translate("StatsFormat", "标准差为 0");
  if (key == "sd_within_zero") return translate("StatsFormat", "组内标准差为 0");
  if (key == "fewer_than_8_readings") return translate("StatsFormat", "读数少于 8 个");
  if (key == "normality_not_rejected") return translate("StatsFormat", "未拒绝正态");
  return translate("StatsFormat", "无法计算");
}

std::string IndexWithReason(const ChannelCapability& c, std::string_view field, const std::optional<double>& v) {
  // The reason is looked up only when there is no finite number to show.
  return v && std::isfinite(*v) ? FormatIndex(v) : "— (" + NullReason(c, field) + ")";
}

namespace {

// {"masked": [32 booleans], "low": [32], "high": [32]}, by channel.
std::string LimitsJson(const LimitSet& l) {
  std::string masked, low, high;
  // Masked channels are written too, with their limits, so that the position in each array is the
  // channel number.
  for (int k = 0; k < kChannels; ++k) {
    const char* sep = k ? ", " : "";
    masked += sep + std::string(l.masked[k] ? "true" : "false");
    low += sep + std::to_string(l.low[k]);
    high += sep + std::to_string(l.high[k]);
  }
  return "{\"masked\": [" + masked + "], \"low\": [" + low + "], \"high\": [" + high + "]}";
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Display columns of UTF-8 text: CJK and full-width characters take two.
int Columns(const std::string& s) {
  int cols = 0;
  // The first byte of each character tells its length, and the branches move i on by that many
  // bytes.
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++cols;
      ++i;
    } else if ((c & 0xE0) == 0xC0) {
      // Two-byte characters, such as σ, take one column.
      ++cols;
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
      // Puts the code point together from 4, 6 and 6 bits. The bytes E9 99 90 give 0x9000 | 0x640
      // | 0x10 = 0x9650, which is 限. The size test in the condition keeps both following bytes
      // inside the string.
      const unsigned cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
      // CJK starts at 0x2E80 here. The dashes used for missing values and intervals lie below it
      // and take one column.
      cols += (cp >= 0x2E80 && cp != 0x2014) ? 2 : 1;
      i += 3;
    } else {
      // Four-byte characters, and any other byte the tests above didn't accept, such as a
      // three-byte start cut off by the end of the string. i may then pass the size, which ends
      // the loop.
      cols += 2;
      i += 4;
    }
  }
  return cols;
}

}  // namespace

// Makes the file-local measure available to other files, so that they can align text by the same
// rule.
int DisplayColumns(const std::string& s) { return Columns(s); }

namespace {

// The columns of the channel table in StatsText. The heads, kWidths and each row there must have
// this many entries in the same order, so a new column means a change in all four places.
constexpr int kColumns = 19;

// "0.81–1.12", or "—".
std::string Interval(const std::optional<double>& lo, const std::optional<double>& hi) {
  // One bad end hides the whole interval.
  if (!lo || !hi || !std::isfinite(*lo) || !std::isfinite(*hi)) return "—";
  return Fixed(*lo, 2) + "–" + Fixed(*hi, 2);
}

std::string Right(const std::string& s, int width) {
  // Padding counts display columns, not bytes. 均值 has six bytes but four columns, so a width of 10
  // needs six spaces. Text that is already too wide is returned whole.
  const int pad = width - Columns(s);
  return pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') + s : s;
}

}  // namespace

std::string StabilityWord(const ChannelCapability& c) {
  switch (c.stability.verdict) {
    case Verdict::NotJudged: return "—";
    case Verdict::TooFew: return translate("StatsFormat", "读数太少");
    case Verdict::Stuck: return translate("StatsFormat", "卡滞");
    case Verdict::InControl: return translate("StatsFormat", "稳定");
    // Unstable leaves the switch for the return below it, so the function ends in a return
    // whatever the value.
    case Verdict::Unstable: break;
  }
  return translate("StatsFormat", "不稳定");
}

std::string FormatIndex(const std::optional<double>& v) {
  if (!v || !std::isfinite(*v)) return "—";
  return Fixed(*v, 2);
}

std::string FormatPercent(const std::optional<double>& fraction) {
  if (!fraction || !std::isfinite(*fraction)) return "—";
  // Takes a fraction, not a percentage: 0.875 becomes 87.5%.
  return Fixed(*fraction * 100.0, 1) + "%";
}

std::string FormatUtcMinute(std::int64_t ms) {
  std::int64_t secs = ms / 1000;
  // Integer division rounds towards zero, but times before 1970 must round down. For -1 ms the
  // division gives 0 and this step makes it -1, which prints as 1969-12-31 23:59 and not as
  // 1970-01-01 00:00.
  if (ms % 1000 < 0) --secs;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  // gmtime_r fills the caller's own tm, so no static buffer is shared between threads. It returns
  // null when the year doesn't fit, and the result is then a question mark.
  if (gmtime_r(&t, &tm) == nullptr) return "?";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

namespace {

// The report's groups as JSON objects joined by ", ", each beginning with `lead` (members and a
// trailing ", ", or "").
std::string GroupsJson(const StatsReport& report, const std::string& lead) {
  // lead is copied as it stands into every group object, so strings in it must already be escaped,
  // as SplitJson does with JsonString.
  std::string j;
  for (std::size_t gi = 0; gi < report.groups.size(); ++gi) {
    const GroupStats& g = report.groups[gi];
    if (gi > 0) j += ", ";
    // The yields of a group need at least one unit. Without units the group's why names no_units
    // for both, otherwise it is an empty object.
    j += "{" + lead + "\"limits_id\": \"" + g.limitsId + "\", \"runs\": " + std::to_string(g.runs) +
         ", \"units\": " + std::to_string(g.units) + ", \"first_pass_yield\": " + JsonNumber(g.firstPassYield) +
         ", \"final_yield\": " + JsonNumber(g.finalYield) + ", \"retests\": " + std::to_string(g.retests) +
         ", \"pass_runs\": " + std::to_string(g.passRuns) + ", \"fail_runs\": " + std::to_string(g.failRuns) +
         ", \"none_runs\": " + std::to_string(g.noneRuns) + ", \"limits\": " + LimitsJson(g.limits) +
         ", \"why\": " + (g.units > 0 ? "{}" : "{\"first_pass_yield\": \"no_units\", \"final_yield\": \"no_units\"}") +
         ", \"pareto\": [";
    for (std::size_t i = 0; i < g.pareto.size(); ++i) {
      const ParetoEntry& p = g.pareto[i];
      if (i > 0) j += ", ";
      j += "{\"ch\": " + std::to_string(p.ch) + ", \"direction\": \"" + DirectionName(p.direction) +
           "\", \"count\": " + std::to_string(p.count) + "}";
    }
    j += "], \"channels\": [";
    for (std::size_t i = 0; i < g.channels.size(); ++i) {
      const ChannelCapability& c = g.channels[i];
      if (i > 0) j += ", ";
      const Stability& st = c.stability;
      // The control limits are plain doubles without an empty state of their own, so st.judged
      // decides whether they are printed or replaced by null.
      const auto limit = [&st](double v) { return st.judged ? JsonNumber(v) : std::string("null"); };
      std::string breaks = "null", signals = "null", allowed = "null", tests = "null";
      if (st.judged) {
        // All three objects are opened together and filled in one loop, so they carry the same
        // rule keys in the same order. They depend on st.judged, whereas the tests below depend on
        // the verdict.
        breaks = signals = allowed = "{";
        for (int r = 0; r < kRuleCount; ++r) {
          // The separator is part of the key text, so the first entry gets none.
          const std::string key = std::string(r ? ", " : "") + "\"" + RuleKey(kRules[r]) + "\": ";
          breaks += key + std::to_string(st.Breaks(kRules[r]));
          signals += key + std::to_string(st.Signals(kRules[r]));
          allowed += key + std::to_string(st.Allowed(kRules[r]));
        }
        breaks += "}";
        signals += "}";
        allowed += "}";
      }
      if (st.verdict == Verdict::InControl || st.verdict == Verdict::Unstable) {
        tests = "{";
        for (int t = 0; t < kCheckCount; ++t) {
          const auto i = static_cast<std::size_t>(t);
          // The level is worked out from the number of readings as well as the check, so it can
          // differ between channels.
          tests += std::string(t ? ", " : "") + "\"" + CheckKey(kChecks[t]) + "\": {\"statistic\": " +
                   JsonNumber(st.statistic[i]) + ", \"critical\": " + JsonNumber(st.critical[i]) +
                   ", \"level\": " + JsonNumber(CheckLevel(kChecks[t], c.n)) + ", \"signalled\": " +
                   (st.CheckSignalled(kChecks[t]) ? "true" : "false") + "}";
        }
        tests += "}";
      }
      // True only for a verdict that says yes or no. With the others st.inControl isn't printed,
      // and in_control is null.
      const bool decided = st.verdict == Verdict::InControl || st.verdict == Verdict::Unstable;
      // Pairs each field that may be null with the test for it. The names serve both as JSON
      // member names and as arguments to NullReasonKey, so they must match the two. A new field
      // that can be null needs a line here, or its null goes out without a reason.
      const std::pair<const char*, bool> fields[] = {
          {"mean", !c.mean},       {"sd_overall", !c.sdOverall}, {"sd_within", !c.sdWithin}, {"min", !c.min},
          {"max", !c.max},         {"cp", !c.cp},                {"cpk", !c.cpk},            {"pp", !c.pp},
          {"ppk", !c.ppk},         {"in_control", !decided},   {"rule_breaks", !st.judged}, {"rule_signals", !st.judged},
          {"rule_allowed", !st.judged}, {"stability_tests", !decided},
          {"cpk_ci", !c.cpkLow},   {"ppk_ci", !c.ppkLow}, {"normality", !c.adP}, {"percentile", !c.percentilePpk && !c.percentilePp},
          {"i_lcl", !st.judged},
          {"i_ucl", !st.judged},   {"mr_ucl", !st.judged}};
      std::string why = "{";
      for (const auto& [field, isNull] : fields) {
        if (!isNull) continue;
        // Longer than 1 means that something already follows the opening brace. The loop index
        // can't tell this, because fields with a value are skipped.
        if (why.size() > 1) why += ", ";
        why += std::string("\"") + field + "\": \"" + NullReasonKey(c, field) + "\"";
      }
      why += "}";
      // The nested objects hang on single values: normality is written when adP exists, percentile
      // when either of its two indices does. A one-sided channel can therefore have a percentile
      // object whose pp is null.
      j += "{\"ch\": " + std::to_string(c.ch) + ", \"n\": " + std::to_string(c.n) + ", \"mean\": " + JsonNumber(c.mean) +
           ", \"sd_overall\": " + JsonNumber(c.sdOverall) + ", \"sd_within\": " + JsonNumber(c.sdWithin) +
           ", \"min\": " + JsonNumber(c.min) + ", \"max\": " + JsonNumber(c.max) + ", \"cp\": " + JsonNumber(c.cp) +
           ", \"cpk\": " + JsonNumber(c.cpk) + ", \"pp\": " + JsonNumber(c.pp) + ", \"ppk\": " + JsonNumber(c.ppk) +
           ", \"high\": " + std::to_string(c.highCount) + ", \"low\": " + std::to_string(c.lowCount) +
           ", \"stability\": \"" + VerdictKey(st.verdict) + "\"" +
           ", \"in_control\": " + (decided ? (st.inControl ? "true" : "false") : "null") +
           ", \"rule_breaks\": " + breaks + ", \"rule_signals\": " + signals + ", \"rule_allowed\": " + allowed +
           ", \"stability_tests\": " + tests + ", \"cpk_ci\": " + Pair(c.cpkLow, c.cpkHigh) +
           ", \"ppk_ci\": " + Pair(c.ppkLow, c.ppkHigh) + ", \"normality\": " +
           (c.adP ? "{\"ad\": " + JsonNumber(c.adStatistic) + ", \"p\": " + JsonNumber(c.adP) +
                        ", \"normal\": " + (c.NonNormal() ? "false" : "true") + "}"
                  : std::string("null")) +
           ", \"percentile\": " +
           (c.percentilePpk || c.percentilePp
                ? "{\"p00135\": " + JsonNumber(c.p00135) + ", \"median\": " + JsonNumber(c.median) +
                      ", \"p99865\": " + JsonNumber(c.p99865) + ", \"pp\": " + JsonNumber(c.percentilePp) +
                      ", \"ppk\": " + JsonNumber(c.percentilePpk) + ", \"observed_ppm\": " + JsonNumber(c.observedPpm) +
                      ", \"expected_ppm\": " + JsonNumber(c.expectedPpm) + "}"
                : std::string("null")) + ", \"i_lcl\": " + limit(st.iLcl) + ", \"i_ucl\": " + limit(st.iUcl) +
           ", \"mr_ucl\": " + limit(st.mrUcl) + ", \"why\": " + why + "}";
    }
    j += "]}";
  }
  return j;
}

}  // namespace

// A report without groups still gives a complete document, with an empty array and the closing
// newline.
std::string StatsJson(const StatsReport& report) { return "{\"groups\": [" + GroupsJson(report, "") + "]}\n"; }

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (const char ch : utf8) {
    // Without the unsigned cast, bytes above 0x7F would be negative where char is signed, would
    // pass the c < 0x20 test and be escaped one by one. With it, UTF-8 text goes through
    // unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') out += '\\', out += ch;
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += ch;
  }
  return out + "\"";
}

// Writes the groups of all parts into one flat array. A part with two limit groups gives two
// objects with the same part member.
std::string SplitJson(const SplitReport& report) {
  std::string j = "{\"by\": \"" + std::string(SplitKey(report.by)) + "\", \"groups\": [";
  bool first = true;
  for (const SplitReport::Part& p : report.parts) {
    // A part without groups adds no text, so it must be skipped before the separator is written,
    // or a stray comma would break the JSON. This is also why a flag, and not the index, marks the
    // first entry.
    if (p.stats.groups.empty()) continue;
    if (!first) j += ", ";
    first = false;
    j += GroupsJson(p.stats, "\"part\": " + JsonString(p.key) + ", ");
  }
  j += "], \"differences\": [";
  for (std::size_t i = 0; i < report.differences.size(); ++i) {
    const PartDifference& d = report.differences[i];
    if (i > 0) j += ", ";
    j += "{\"limits_id\": \"" + d.limitsId + "\", \"ch\": " + std::to_string(d.ch) + ", \"part\": " + JsonString(d.part) +
         ", \"n\": " + std::to_string(d.n) + ", \"others_n\": " + std::to_string(d.otherN) +
         ", \"mean\": " + JsonNumber(d.mean) + ", \"others_mean\": " + JsonNumber(d.otherMean) +
         ", \"difference\": " + JsonNumber(d.difference) + ", \"ci95\": [" + JsonNumber(d.low) + ", " +
         JsonNumber(d.high) + "], \"sd_within\": " + JsonNumber(d.sdWithin) +
         ", \"significant\": " + (d.significant ? "true" : "false") + ", \"flagged\": " + (d.flagged ? "true" : "false") + "}";
  }
  return j + "]}\n";
}

// Prints a full StatsText section for each part, then one line for each difference. Without parts
// the result is a single message, and without differences it ends after the sections.
std::string SplitTextOf(const SplitReport& report) {
  std::string t;
  if (report.parts.empty()) return translate("StatsFormat", "没有记录的运行") + "\n";
  for (std::size_t i = 0; i < report.parts.size(); ++i) {
    const SplitReport::Part& p = report.parts[i];
    if (i > 0) t += '\n';
    // A part with an empty key is still shown, with a dash for its name.
    t += Arg(translate("StatsFormat", "== %1 %2 =="), {SplitText(report.by), p.key.empty() ? "—" : p.key}) + "\n";
    t += StatsText(p.stats);
  }
  if (report.differences.empty()) return t;
  t += "\n" + Arg(translate("StatsFormat", "各%1均值与其余之差 (95% 区间)"), {SplitText(report.by)}) + "\n";
  for (const PartDifference& d : report.differences) {
    char line[200];
    std::snprintf(line, sizeof line, "  %s  %02d  %-16s %10.3f  [%.3f, %.3f]  σw %.3f", d.limitsId.c_str(), d.ch,
                  d.part.empty() ? "—" : d.part.c_str(), d.difference, d.low, d.high, d.sdWithin);
    t += line;
    // A difference gets one remark at most. The flagged wording already says that it is
    // significant, so it must be tested first; the other way round, a difference that is both
    // would lose the stronger remark.
    if (d.flagged) t += "  " + translate("StatsFormat", "显著且大于组内σ");
    else if (d.significant) t += "  " + translate("StatsFormat", "显著");
    t += '\n';
  }
  return t;
}

// Prints a heading, totals, a channel table and a failure line for each limit group. The table
// takes two passes: all cells are formatted and measured first, and only then can the lines be
// padded to the final widths.
std::string StatsText(const StatsReport& report) {
  std::string t;
  if (report.groups.empty()) return translate("StatsFormat", "没有记录的运行") + "\n";
  for (std::size_t gi = 0; gi < report.groups.size(); ++gi) {
    const GroupStats& g = report.groups[gi];
    if (gi > 0) t += '\n';
    // latestGroup is an index from 0, while the heading counts from 1: index 0 of two groups is
    // shown as 1/2.
    const std::string title = static_cast<int>(gi) == report.latestGroup
                                  ? translate("StatsFormat", "限值组 %1/%2  %3  %4 – %5 UTC  (当前限值)")
                                  : translate("StatsFormat", "限值组 %1/%2  %3  %4 – %5 UTC");
    t += Arg(title, {std::to_string(gi + 1), std::to_string(report.groups.size()), g.limitsId,
                     FormatUtcMinute(g.firstStartedMs), FormatUtcMinute(g.lastStartedMs)}) +
         "\n";
    // A yield with the units it counts: "87.5% (7/8)".
    const auto yield = [&g](const std::optional<double>& fraction, std::int64_t passed) {
      return FormatPercent(fraction) + " (" + std::to_string(passed) + "/" + std::to_string(g.units) + ")";
    };
    t += "  " +
         Arg(translate("StatsFormat", "运行 %1 (PASS %2, FAIL %3, NONE %4)  单元 %5  复测 %6  一次通过率 %7  最终良率 %8"),
             {std::to_string(g.runs), std::to_string(g.passRuns), std::to_string(g.failRuns),
              std::to_string(g.noneRuns), std::to_string(g.units), std::to_string(g.retests),
              yield(g.firstPassYield, g.firstPassUnits), yield(g.finalYield, g.finalPassUnits)}) +
         "\n";
    // Finish adds an entry for each channel that isn't masked, even one without readings, so an
    // empty list means that all are masked.
    if (g.channels.empty()) {
      t += "  " + translate("StatsFormat", "所有通道均已屏蔽") + "\n";
    } else {
      const std::string heads[] = {translate("StatsFormat", "通道"), "n", translate("StatsFormat", "均值"),
                                   translate("StatsFormat", "总体σ"), translate("StatsFormat", "组内σ"),
                                   translate("StatsFormat", "最小"), translate("StatsFormat", "最大"),
                                   translate("StatsFormat", "下限"), translate("StatsFormat", "上限"),
                                   "Cp", "Cpk", "Pp", "Ppk", "HIGH", "LOW", translate("StatsFormat", "稳定性"),
                                   "Cpk 95%", "Ppk 95%", translate("StatsFormat", "正态 p")};
      static const int kWidths[] = {4, 8, 10, 8, 8, 7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 8, 11, 11, 7};
      // Widths grow with the content, so no figure is ever cut (a σ of 33655.134 keeps every digit).
      int widths[kColumns];
      // kWidths gives the least width of each column. Heads are measured as well, because their
      // translations differ in length.
      for (int i = 0; i < kColumns; ++i) widths[i] = std::max(kWidths[i], Columns(heads[i]));
      std::vector<std::array<std::string, kColumns>> rows;
      for (const ChannelCapability& c : g.channels) {
        char ch[8];
        std::snprintf(ch, sizeof ch, "%02d", c.ch);
        // A process not in control keeps its Cp and Cpk in brackets: shown, but not to be read.
        const auto within = [&c](const std::optional<double>& v) {
          // Only a value gets brackets: 1.33 becomes (1.33), and a missing one stays a plain dash.
          // Pp and Ppk below don't go through this, as they rest on the overall deviation.
          return c.Unstable() && v ? "(" + FormatIndex(v) + ")" : FormatIndex(v);
        };
        // c.low and c.high are the limits, c.lowCount and c.highCount the readings beyond them.
        // The cells must follow the order of the heads.
        rows.push_back({ch,
                        std::to_string(c.n),
                        c.mean ? Fixed(*c.mean, 2) : "—",
                        c.sdOverall ? Fixed(*c.sdOverall, 3) : "—",
                        c.sdWithin ? Fixed(*c.sdWithin, 3) : "—",
                        c.min ? std::to_string(*c.min) : "—",
                        c.max ? std::to_string(*c.max) : "—",
                        std::to_string(c.low),
                        std::to_string(c.high),
                        within(c.cp),
                        within(c.cpk),
                        FormatIndex(c.pp),
                        FormatIndex(c.ppk),
                        std::to_string(c.highCount),
                        std::to_string(c.lowCount),
                        StabilityWord(c),
                        Interval(c.cpkLow, c.cpkHigh),
                        Interval(c.ppkLow, c.ppkHigh),
                        c.adP ? Fixed(*c.adP, 3) : "—"});
        // Measured in display columns, as in Right, so that cells with Chinese words or a σ line
        // up with plain numbers.
        for (int i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], Columns(rows.back()[static_cast<std::size_t>(i)]));
      }
      t += " ";
      for (int i = 0; i < kColumns; ++i) t += " " + Right(heads[i], widths[i]);
      // The notes come last and have no width, since nothing after them needs to be aligned.
      t += "  " + translate("StatsFormat", "说明") + "\n";
      for (std::size_t r = 0; r < rows.size(); ++r) {
        t += " ";
        for (int i = 0; i < kColumns; ++i) t += " " + Right(rows[r][static_cast<std::size_t>(i)], widths[i]);
        // Each channel gave exactly one row, in order, so r is the index for both lists.
        const ChannelCapability& c = g.channels[r];
        std::string note = c.note;
        if (c.NonNormal()) {
          const std::string shape =
              Arg(translate("StatsFormat", "非正态：百分位 Pp %1，Ppk %2；实测 %3 ppm，正态预期 %4 ppm"),
                  {FormatIndex(c.percentilePp), FormatIndex(c.percentilePpk),
                   c.observedPpm ? Fixed(*c.observedPpm, 0) : "—", c.expectedPpm ? Fixed(*c.expectedPpm, 0) : "—"});
          // Keeps the channel's own note in front and joins the two with a separator only when
          // both exist.
          note = note.empty() ? shape : note + translate("StatsFormat", "；") + shape;
        }
        if (!note.empty()) t += "  " + note;
        t += '\n';
      }
    }
    std::string pareto;
    for (std::size_t i = 0; i < g.pareto.size(); ++i) {
      char buf[64];
      // Each entry begins with a space and all but the first with a comma before it, so the text
      // can follow the colon of the label directly. The cast makes the count match %lld on
      // platforms where a 64-bit integer is a different type.
      std::snprintf(buf, sizeof buf, "%s %02d %s %lld", i == 0 ? "" : ",", g.pareto[i].ch,
                    DirectionName(g.pareto[i].direction), static_cast<long long>(g.pareto[i].count));
      pareto += buf;
    }
    t += "  " +
         (pareto.empty() ? translate("StatsFormat", "失效 Pareto: 无")
                         : Arg(translate("StatsFormat", "失效 Pareto:%1"), {pareto})) +
         '\n';
  }
  // The within deviation rests on the differences between neighbouring readings, so runs added out
  // of time order can change it. The note covers the whole report and is printed once, after the
  // last group.
  if (report.runsOutOfOrder > 0)
    t += Arg(translate("StatsFormat", "注意: %1 个运行不按时间顺序，组内σ可能不准"),
             {std::to_string(report.runsOutOfOrder)}) +
         "\n";
  return t;
}

}  // namespace sondrix::stats

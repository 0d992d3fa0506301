// sondrix-cli records rejudge / suggest-limits. The record is streamed (oldest first), never held
// whole: rejudge reads it once, suggest-limits twice (the statistics, then the yield under the
// suggested limits).
#include "CmdWhatIf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "CmdRecords.h"
#include "ConfigFile.h"
#include "ConfigWriter.h"
#include "RecordStore.h"
#include "StatsFormat.h"
#include "StatsOptions.h"
#include "Tr.h"
#include "WhatIf.h"

namespace sondrix::cli {

namespace {

namespace st = sondrix::stats;
using records::Run;
using records::RunVerdict;

constexpr std::size_t kChangesShown = 20;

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
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}
std::string Number(const std::optional<double>& v) { return v ? Number(*v) : "null"; }

std::string Ch(int ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ch);
  return buf;
}

std::string CountsJson(const st::VerdictCounts& c) {
  std::string j = "{\"runs\": " + std::to_string(c.runs) + ", \"pass_runs\": " + std::to_string(c.pass) +
                  ", \"fail_runs\": " + std::to_string(c.fail) + ", \"none_runs\": " + std::to_string(c.none) +
                  ", \"units\": " + std::to_string(c.units) + ", \"first_pass_units\": " + std::to_string(c.firstPassUnits) +
                  ", \"first_pass_yield\": " + Number(c.firstPassYield) + ", \"failures\": [";
  for (int k = 0; k < st::kChannels; ++k) {
    j += std::string(k ? ", " : "") + "{\"ch\": " + std::to_string(k) + ", \"high\": " +
         std::to_string(c.high[static_cast<std::size_t>(k)]) + ", \"low\": " + std::to_string(c.low[static_cast<std::size_t>(k)]) + "}";
  }
  return j + "]}";
}

std::string YieldText(const st::VerdictCounts& c) {
  return st::FormatPercent(c.firstPassYield) + " (" + std::to_string(c.firstPassUnits) + "/" + std::to_string(c.units) + ")";
}

std::string RejudgeJson(const st::RejudgeReport& r) {
  std::string j = "\"recorded\": " + CountsJson(r.recorded) + ", \"rejudged\": " + CountsJson(r.rejudged) +
                  ", \"runs_without_readings\": " + std::to_string(r.runsWithoutReadings) +
                  ", \"changed_units\": " + std::to_string(r.changedUnits) + ", \"changes\": [";
  for (std::size_t i = 0; i < r.changes.size(); ++i) {
    const st::VerdictChange& c = r.changes[i];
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
std::string RejudgeText(const st::RejudgeReport& r, std::size_t shown) {
  const auto pad = [](const std::string& s, int width, bool left) {
    const std::string fill(static_cast<std::size_t>(std::max(0, width - st::DisplayColumns(s))), ' ');
    return left ? s + fill : fill + s;
  };
  const auto row = [&pad](const std::string& label, const std::string& a, const std::string& b) {
    return "  " + pad(label, 26, true) + " " + pad(a, 22, false) + " " + pad(b, 22, false) + "\n";
  };
  const auto verdicts = [](const st::VerdictCounts& c) {
    return std::to_string(c.pass) + "/" + std::to_string(c.fail) + "/" + std::to_string(c.none);
  };
  std::string t = row("", translate("CmdWhatIf", "记录"), translate("CmdWhatIf", "重新判定"));
  t += row(translate("CmdWhatIf", "运行"), std::to_string(r.recorded.runs), std::to_string(r.rejudged.runs));
  t += row("PASS/FAIL/NONE", verdicts(r.recorded), verdicts(r.rejudged));
  t += row(translate("CmdWhatIf", "单元"), std::to_string(r.recorded.units), std::to_string(r.rejudged.units));
  t += row(translate("CmdWhatIf", "一次通过率"), YieldText(r.recorded), YieldText(r.rejudged));
  std::string channels;
  for (int k = 0; k < st::kChannels; ++k) {
    if (r.recorded.Failures(k) == 0 && r.rejudged.Failures(k) == 0) continue;
    const auto i = static_cast<std::size_t>(k);
    channels += row(Arg(translate("CmdWhatIf", "通道 %1 失效 (HIGH/LOW)"), {Ch(k)}),
                    std::to_string(r.recorded.high[i]) + "/" + std::to_string(r.recorded.low[i]),
                    std::to_string(r.rejudged.high[i]) + "/" + std::to_string(r.rejudged.low[i]));
  }
  t += channels.empty() ? "  " + translate("CmdWhatIf", "没有通道失效") + "\n" : channels;
  if (r.runsWithoutReadings > 0)
    t += "  " + Arg(translate("CmdWhatIf", "%1 个运行没有记录判定读数，重新判定为 NONE"), {std::to_string(r.runsWithoutReadings)}) + "\n";
  if (r.changedUnits == 0) {
    t += "  " + translate("CmdWhatIf", "没有单元的判定会改变") + "\n";
    return t;
  }
  const std::size_t n = std::min(shown, r.changes.size());
  t += "  " + (static_cast<std::int64_t>(n) < r.changedUnits
                   ? Arg(translate("CmdWhatIf", "判定会改变的单元: %1 (前 %2 个，全部见 --json)"),
                         {std::to_string(r.changedUnits), std::to_string(n)})
                   : Arg(translate("CmdWhatIf", "判定会改变的单元: %1"), {std::to_string(r.changedUnits)})) +
       "\n";
  for (std::size_t i = 0; i < n; ++i) {
    const st::VerdictChange& c = r.changes[i];
    std::string failing;
    for (int f : c.failing) failing += " " + Ch(f);
    t += "    " + (c.serial2.empty() ? "(" + translate("CmdWhatIf", "无序列号") + ")" : c.serial2) + "  " + c.runId + "  " +
         st::FormatUtcMinute(c.startedMs) + "  " + records::VerdictName(c.recorded) + " -> " +
         records::VerdictName(c.rejudged) +
         (failing.empty() ? "" : "  " + Arg(translate("CmdWhatIf", "通道%1"), {failing})) + "\n";
  }
  return t;
}

bool Stream(CliContext& ctx, records::RecordStore& store, const StatsOptions& s,
            const std::function<void(const Run&)>& each) {
  std::string error;
  if (store.ForEachRun(s.query, each, error)) return true;
  StatsFailed(ctx, error);
  return false;
}

}  // namespace

int RunRecordsRejudge(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, args, 1, {"--config", "--old", "--page", "--json"}, s)) return status;
  if (s.config.empty()) return StatsUsage(ctx, translate("CmdWhatIf", "records rejudge 需要 --config FILE.ini"));
  s.query.withIdentity = true;  // the run ids of the units that change
  if (s.old && s.page != 0) return StatsUsage(ctx, translate("CmdWhatIf", "旧格式只有第 0 页"));
  PageTableType table{};
  ApplyPageDefaults(table);
  const ConfigLoadResult loaded = s.old ? ReadOldConfigFile(s.config, table) : ReadConfigFile(s.config, table);
  if (!loaded.loaded) return StatsFailed(ctx, loaded.message);
  if (!s.old && std::find(loaded.pages.begin(), loaded.pages.end(), s.page) == loaded.pages.end())
    return StatsFailed(ctx, Arg(translate("CmdWhatIf", "%1 没有第 %2 页 (它有 %3 页)"),
                                {s.config, std::to_string(s.page), std::to_string(loaded.pages.size())}));
  const st::LimitSet limits = st::LimitSetOfPage(table[static_cast<std::size_t>(s.page)]);

  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  st::RejudgeAccumulator acc(limits, s.json ? std::numeric_limits<std::size_t>::max() : kChangesShown);
  if (!Stream(ctx, store, s, [&acc](const Run& r) { acc.Add(r); })) return kExitNoTester;
  const st::RejudgeReport report = acc.Finish();
  if (s.json) {
    ctx.Out() << "{\"config\": " << JsonText(s.config) << ", \"page\": " << s.page << ", \"limits_id\": \""
              << limits.Id() << "\", " << RejudgeJson(report) << "}\n";
  } else {
    ctx.Out() << Arg(translate("CmdWhatIf", "以 %1 第 %2 页的限值 (限值组 %3) 重新判定记录的读数"),
                     {s.config, std::to_string(s.page), limits.Id()})
              << (DescribeSelection(s).empty() ? "" : "  (" + DescribeSelection(s) + ")") << '\n'
              << RejudgeText(report, kChangesShown);
  }
  return kExitOk;
}

int RunRecordsSuggestLimits(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, args, 1, {"--k", "--config-out", "--json"}, s)) return status;
  const double k = s.k > 0 ? s.k : st::kDefaultSuggestK;
  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  st::Suggestion suggestion;
  {
    // The statistics' memory goes before the second pass.
    st::StatsAccumulator acc;
    if (!Stream(ctx, store, s, [&acc](const Run& r) { acc.Add(r); })) return kExitNoTester;
    const st::StatsReport stats = acc.Finish();
    if (stats.latestGroup < 0)
      return StatsFailed(ctx, DescribeSelection(s).empty()
                                  ? translate("sondrix-cli", "没有记录的运行")
                                  : Arg(translate("sondrix-cli", "没有记录的运行（%1）"), {DescribeSelection(s)}));
    suggestion = st::SuggestLimits(stats.groups[static_cast<std::size_t>(stats.latestGroup)], k);
  }
  std::string error;
  if (!s.configOut.empty() && !WriteConfigFile(s.configOut, {suggestion.Page()}, 1, 1, &error))
    return StatsFailed(ctx, error);
  st::RejudgeAccumulator rejudge(suggestion.limits, 0);
  if (!Stream(ctx, store, s, [&rejudge](const Run& r) { rejudge.Add(r); })) return kExitNoTester;
  const st::RejudgeReport yield = rejudge.Finish();

  if (s.json) {
    std::string j = "{\"k\": " + Number(k) + ", \"limits_id\": \"" + suggestion.limitsId + "\", \"suggested_limits_id\": \"" +
                    suggestion.limits.Id() + "\", \"channels\": [";
    for (const st::SuggestedChannel& c : suggestion.channels) {
      j += std::string(c.ch ? ", " : "") + "{\"ch\": " + std::to_string(c.ch) + ", \"masked\": " + (c.masked ? "true" : "false") +
           ", \"changed\": " + (c.changed ? "true" : "false") + ", \"why\": " + (c.why.empty() ? "null" : JsonText(c.why)) +
           ", \"mean\": " + Number(c.mean) + ", \"sd_overall\": " + Number(c.sdOverall) +
           ", \"old_low\": " + std::to_string(c.oldLow) + ", \"old_high\": " + std::to_string(c.oldHigh) +
           ", \"low\": " + std::to_string(c.low) + ", \"high\": " + std::to_string(c.high) + ", \"ref\": " + std::to_string(c.ref) + "}";
    }
    j += "], \"config_out\": " + (s.configOut.empty() ? std::string("null") : JsonText(s.configOut)) + ", " +
         RejudgeJson(yield) + "}\n";
    ctx.Out() << j;
    return kExitOk;
  }
  std::string t = Arg(translate("CmdWhatIf", "建议限值: 均值 ± %1 × 总体σ，取自限值组 %2 (当前限值)"), {Number(k), suggestion.limitsId}) + "\n";
  char line[200];
  const int widths[] = {4, 10, 10, 8, 8, 8, 8};
  const std::string heads[] = {translate("CmdWhatIf", "通道"),   translate("CmdWhatIf", "均值"),
                               translate("CmdWhatIf", "总体σ"),  translate("CmdWhatIf", "原下限"),
                               translate("CmdWhatIf", "原上限"), translate("CmdWhatIf", "下限"),
                               translate("CmdWhatIf", "上限")};
  t += " ";
  for (int i = 0; i < 7; ++i)
    t += " " + std::string(static_cast<std::size_t>(std::max(0, widths[i] - st::DisplayColumns(heads[i]))), ' ') + heads[i];
  t += "\n";
  std::string kept;
  for (const st::SuggestedChannel& c : suggestion.channels) {
    if (c.masked) continue;
    if (!c.changed) {
      const std::string why = c.why == "unstable" ? translate("CmdWhatIf", "不稳定") : translate("CmdWhatIf", "读数不足 2 个");
      kept += (kept.empty() ? "" : ", ") + Ch(c.ch) + " (" + why + ")";
      continue;
    }
    std::snprintf(line, sizeof line, "  %4s %10.2f %10.3f %8d %8d %8d %8d\n", Ch(c.ch).c_str(), c.mean.value_or(0),
                  c.sdOverall.value_or(0), c.oldLow, c.oldHigh, c.low, c.high);
    t += line;
  }
  if (!kept.empty()) t += "  " + Arg(translate("CmdWhatIf", "保持原限值的通道: %1"), {kept}) + "\n";
  t += "  " + Arg(translate("CmdWhatIf", "这些限值下的一次通过率 %1，记录中为 %2"),
                  {YieldText(yield.rejudged), YieldText(yield.recorded)}) + "\n";
  if (!s.configOut.empty()) t += "  " + Arg(translate("CmdWhatIf", "配置已写入 %1 (1 页，参考值为均值)"), {s.configOut}) + "\n";
  ctx.Out() << t;
  return kExitOk;
}

}  // namespace sondrix::cli

// sondrix-cli records rejudge / suggest-limits. The record is streamed (oldest first), never held
// whole: rejudge reads it once, and so does suggest-limits (the yield under the suggested limits
// comes from the readings the statistics keep).
#include "CmdWhatIf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "CliJson.h"
#include "CmdRecords.h"
#include "ConfigFile.h"
#include "ConfigWriter.h"
#include "RecordStore.h"
#include "StatsFormat.h"
#include "StatsOptions.h"
#include "Printable.h"
#include "Tr.h"
#include "WhatIf.h"
#include "WhatIfFormat.h"

namespace sondrix::cli {

namespace {

namespace st = sondrix::stats;
using records::Run;
using records::RunVerdict;

constexpr std::size_t kChangesShown = 20;
using st::Number;
using st::RejudgeJson;
using st::RejudgeText;
using st::YieldText;

std::string Ch(int ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ch);
  return buf;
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
  if (const int status = ParseStatsOptions(ctx, "records rejudge", args, 1, s)) return status;
  if (s.config.empty()) return StatsUsage(ctx, translate("CmdWhatIf", "records rejudge 需要 --config FILE.ini"));
  // Run ids only for the full list in JSON: reading them costs about a third more time; the text
  // names a changed unit by its serial and start time.
  s.query.withIdentity = s.json;
  if (s.old && s.page != 0) return StatsUsage(ctx, translate("CmdWhatIf", "旧格式只有第 0 页"));
  PageTableType table{};
  ApplyPageDefaults(table);
  const ConfigLoadResult loaded = s.old ? ReadOldConfigFile(s.config, table) : ReadConfigFile(s.config, table);
  if (!loaded.loaded) return StatsFailed(ctx, loaded.message);
  if (!s.old && std::find(loaded.pages.begin(), loaded.pages.end(), s.page) == loaded.pages.end())
    return StatsFailed(ctx, Arg(translate("CmdWhatIf", "%1 没有第 %2 页 (它有 %3 页)"),
                                {Printable(s.config), std::to_string(s.page), std::to_string(loaded.pages.size())}));
  const st::LimitSet limits = st::LimitSetOfPage(table[static_cast<std::size_t>(s.page)]);

  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  st::RejudgeAccumulator acc(limits, s.json ? std::numeric_limits<std::size_t>::max() : kChangesShown);
  if (!Stream(ctx, store, s, [&acc](const Run& r) { acc.Add(r); })) return kExitNoTester;
  const st::RejudgeReport report = acc.Finish();
  if (s.json) {
    JsonWriter out(ctx.Out(), JsonWriter::Layout::Inline);
    out.BeginObject().Key("config").String(s.config).Key("page").Int(s.page).Key("limits_id").String(limits.Id());
    out.Members(RejudgeJson(report)).End();
  } else {
    ctx.Out() << Arg(translate("CmdWhatIf", "以 %1 第 %2 页的限值 (限值组 %3) 重新判定记录的读数"),
                     {Printable(s.config), std::to_string(s.page), limits.Id()})
              << (DescribeSelection(s).empty() ? "" : "  (" + DescribeSelection(s) + ")") << '\n'
              << RejudgeText(report, kChangesShown);
  }
  return kExitOk;
}

int RunRecordsSuggestLimits(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, "records suggest-limits", args, 1, s)) return status;
  const double k = s.k > 0 ? s.k : st::kDefaultSuggestK;
  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  st::Suggestion suggestion;
  st::VerdictCounts recorded, rejudged;
  {
    st::StatsAccumulator acc;
    if (!Stream(ctx, store, s, [&acc](const Run& r) { acc.Add(r); })) return kExitNoTester;
    const st::StatsReport stats = acc.Finish();
    if (stats.latestGroup < 0)
      return StatsFailed(ctx, DescribeSelection(s).empty()
                                  ? translate("sondrix-cli", "没有记录的运行")
                                  : Arg(translate("sondrix-cli", "没有记录的运行（%1）"), {DescribeSelection(s)}));
    const st::GroupStats& g = stats.groups[static_cast<std::size_t>(stats.latestGroup)];
    suggestion = st::SuggestLimits(g, k);
    // The yield is that of the runs the limits come from, judged again from the readings the
    // statistics kept; only when those do not line up with the runs is the record read again.
    recorded.runs = g.runs;
    recorded.pass = g.passRuns;
    recorded.fail = g.failRuns;
    recorded.none = g.noneRuns;
    recorded.units = g.units;
    recorded.firstPassUnits = g.firstPassUnits;
    recorded.firstPassYield = g.firstPassYield;
    for (const st::ChannelCapability& c : g.channels) {
      recorded.high[static_cast<std::size_t>(c.ch)] = c.highCount;
      recorded.low[static_cast<std::size_t>(c.ch)] = c.lowCount;
    }
    if (const auto fromMemory = acc.RejudgeGroup(stats.latestGroup, suggestion.limits)) {
      rejudged = *fromMemory;
    } else {
      const st::LimitSet groupLimits = g.limits;
      st::RejudgeAccumulator again(suggestion.limits, 0);
      const bool ok = Stream(ctx, store, s, [&](const Run& r) {
        if (st::LimitSet::Of(r) == groupLimits) again.Add(r);
      });
      if (!ok) return kExitNoTester;
      rejudged = again.Finish().rejudged;
    }
  }
  std::string error;
  if (!s.configOut.empty() && !WriteConfigFile(s.configOut, {suggestion.Page()}, 1, 1, &error))
    return StatsFailed(ctx, error);

  if (s.json) {
    JsonWriter out(ctx.Out(), JsonWriter::Layout::Inline);
    out.BeginObject().Key("k").Number(k);
    out.Key("limits_id").String(suggestion.limitsId).Key("suggested_limits_id").String(suggestion.limits.Id());
    out.Key("channels").BeginArray();
    for (const st::SuggestedChannel& c : suggestion.channels) {
      out.BeginObject().Key("ch").Int(c.ch).Key("masked").Bool(c.masked).Key("changed").Bool(c.changed);
      out.Key("why").StringOrNull(c.why).Key("mean").Number(c.mean).Key("sd_overall").Number(c.sdOverall);
      out.Key("old_low").Int(c.oldLow).Key("old_high").Int(c.oldHigh).Key("low").Int(c.low).Key("high").Int(c.high);
      out.Key("ref").Int(c.ref).End();
    }
    out.End().Key("config_out").StringOrNull(s.configOut);
    out.Key("recorded").Json(st::VerdictCountsJson(recorded)).Key("rejudged").Json(st::VerdictCountsJson(rejudged));
    out.End();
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
      const std::string why = c.why == "unstable"     ? translate("CmdWhatIf", "不稳定")
                              : c.why == "no_spread" ? translate("CmdWhatIf", "标准差为 0")
                                                     : translate("CmdWhatIf", "读数不足 2 个");
      kept += (kept.empty() ? "" : ", ") + Ch(c.ch) + " (" + why + ")";
      continue;
    }
    std::snprintf(line, sizeof line, "  %4s %10.2f %10.3f %8d %8d %8d %8d\n", Ch(c.ch).c_str(), c.mean.value_or(0),
                  c.sdOverall.value_or(0), c.oldLow, c.oldHigh, c.low, c.high);
    t += line;
  }
  if (!kept.empty()) t += "  " + Arg(translate("CmdWhatIf", "保持原限值的通道: %1"), {kept}) + "\n";
  t += "  " + Arg(translate("CmdWhatIf", "限值组 %1 的运行在这些限值下的一次通过率 %2，记录中为 %3"),
                  {suggestion.limitsId, YieldText(rejudged), YieldText(recorded)}) + "\n";
  if (!s.configOut.empty()) t += "  " + Arg(translate("CmdWhatIf", "配置已写入 %1 (1 页，参考值为均值)"), {Printable(s.configOut)}) + "\n";
  ctx.Out() << t;
  return kExitOk;
}

}  // namespace sondrix::cli

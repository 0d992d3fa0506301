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

// Upper bound on the changed units named in the text output of rejudge. It is used twice, for what
// the accumulator keeps and for what the text prints, so both stay in step. JSON output isn't
// bound by it.
constexpr std::size_t kChangesShown = 20;
using st::Number;
using st::RejudgeJson;
using st::RejudgeText;
using st::YieldText;

// Channel number padded to two digits, so 3 becomes "03" and the channel column and messages line
// up.
std::string Ch(int ch) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", ch);
  return buf;
}

// Passes each run the query selects to `each`. On a read error it prints the failure itself and
// returns false, so callers must stop with kExitNoTester and print nothing more.
bool Stream(CliContext& ctx, records::RecordStore& store, const StatsOptions& s,
            const std::function<void(const Run&)>& each) {
  std::string error;
  if (store.ForEachRun(s.query, each, error)) return true;
  StatsFailed(ctx, error);
  return false;
}

}  // namespace

// Options, configuration file and page are all checked before the record is opened, so a mistake
// there ends the command without reading a single run. The page's limits then judge the runs one
// at a time as they stream past, and output starts only after the whole record was read.
int RunRecordsRejudge(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, "records rejudge", args, 1, s)) return status;
  if (s.config.empty()) return StatsUsage(ctx, translate("CmdWhatIf", "records rejudge 需要 --config FILE.ini"));
  // Run ids only for the full list in JSON: reading them costs about a third more time; the text
  // names a changed unit by its serial and start time.
  s.query.withIdentity = s.json;
  if (s.old && s.page != 0) return StatsUsage(ctx, translate("CmdWhatIf", "旧格式只有第 0 页"));
  PageTableType table{};
  // The defaults go in first because the reader then works on this same table.
  ApplyPageDefaults(table);
  const ConfigLoadResult loaded = s.old ? ReadOldConfigFile(s.config, table) : ReadConfigFile(s.config, table);
  if (!loaded.loaded) return StatsFailed(ctx, loaded.message);
  // Looks the page up in the list instead of comparing it with the count, as page numbers may have
  // gaps: with pages {0, 2} in the file, page 1 is refused although it is below the count of 2.
  // The old format skips this, since its page was already held to 0 above.
  if (!s.old && std::find(loaded.pages.begin(), loaded.pages.end(), s.page) == loaded.pages.end())
    return StatsFailed(ctx, Arg(translate("CmdWhatIf", "%1 没有第 %2 页 (它有 %3 页)"),
                                {Printable(s.config), std::to_string(s.page), std::to_string(loaded.pages.size())}));
  const st::LimitSet limits = st::LimitSetOfPage(table[static_cast<std::size_t>(s.page)]);

  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  // JSON lists every changed unit, so its cap is the largest size_t; the text keeps at most
  // kChangesShown.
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
  // Changed verdicts are a result, not a failure: the status is kExitOk however many units come
  // out differently.
  return kExitOk;
}

// Works from one limit group, the latest among the selected runs: gathers its statistics, derives
// limits from them, then compares the group's recorded yield with its yield under those limits.
// The configuration file is written before anything goes to Out(), so a failed write leaves only
// the error message.
int RunRecordsSuggestLimits(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, "records suggest-limits", args, 1, s)) return status;
  st::SuggestOptions options;
  // Zero means the option was not given, so the default in SuggestOptions stands. Coverage and
  // confidence are typed as percent but held as fractions: 99 becomes 0.99.
  if (s.k > 0) options.k = s.k;
  if (s.coverage > 0) options.coverage = s.coverage / 100;
  if (s.confidence > 0) options.confidence = s.confidence / 100;
  if (s.minN > 0) options.minReadings = s.minN;
  options.allowWider = s.allowWider;
  records::RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  st::Suggestion suggestion;
  // Declared outside the block because the output below needs them after the accumulator is gone.
  st::VerdictCounts recorded, rejudged;
  {
    // The block ends the accumulator's life, and with it the kept readings, before output is
    // built. `g` refers into `stats`, so nothing may hold on to it past the block either.
    st::StatsAccumulator acc;
    if (!Stream(ctx, store, s, [&acc](const Run& r) { acc.Add(r); })) return kExitNoTester;
    const st::StatsReport stats = acc.Finish();
    // A negative index means no run matched the selection; it must be caught before it is used as
    // a subscript.
    if (stats.latestGroup < 0)
      return StatsFailed(ctx, DescribeSelection(s).empty()
                                  ? translate("sondrix-cli", "没有记录的运行")
                                  : Arg(translate("sondrix-cli", "没有记录的运行（%1）"), {DescribeSelection(s)}));
    const st::GroupStats& g = stats.groups[static_cast<std::size_t>(stats.latestGroup)];
    suggestion = st::SuggestLimits(g, options);
    // The yield is that of the runs the limits come from, judged again from the readings the
    // statistics kept; only when those do not line up with the runs is the record read again.
    recorded.runs = g.runs;
    // The group's counts are copied into the type the re-judged result uses, so both go through
    // the same formatting and can be compared directly.
    recorded.pass = g.passRuns;
    recorded.fail = g.failRuns;
    recorded.none = g.noneRuns;
    recorded.units = g.units;
    recorded.firstPassUnits = g.firstPassUnits;
    recorded.firstPassYield = g.firstPassYield;
    for (const st::ChannelCapability& c : g.channels) {
      // Indexed by channel number, not by position in g.channels.
      recorded.high[static_cast<std::size_t>(c.ch)] = c.highCount;
      recorded.low[static_cast<std::size_t>(c.ch)] = c.lowCount;
    }
    if (const auto fromMemory = acc.RejudgeGroup(stats.latestGroup, suggestion.limits)) {
      rejudged = *fromMemory;
    } else {
      // The query can return runs of several limit groups, so the second pass keeps only those
      // judged under this group's limits. Without that test the two yields would describe
      // different runs.
      const st::LimitSet groupLimits = g.limits;
      // Only the totals are wanted here, hence room for 0 changed units.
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

  const auto percent = [](double fraction) { return Number(fraction * 100); };
  if (s.json) {
    JsonWriter out(ctx.Out(), JsonWriter::Layout::Inline);
    // Coverage and confidence appear as fractions, unlike the command line: `--coverage 99` reads
    // back as 0.99.
    out.BeginObject().Key("k").Number(options.k).Key("coverage").Number(options.coverage);
    out.Key("confidence").Number(options.confidence).Key("min_n").Int(options.minReadings);
    out.Key("allow_wider").Bool(options.allowWider);
    out.Key("limits_id").String(suggestion.limitsId).Key("suggested_limits_id").String(suggestion.limits.Id());
    out.Key("channels").BeginArray();
    // Masked and unworked channels are listed too, with their flags and reason; the text table
    // leaves them out.
    for (const st::SuggestedChannel& c : suggestion.channels) {
      out.BeginObject().Key("ch").Int(c.ch).Key("masked").Bool(c.masked).Key("changed").Bool(c.changed);
      out.Key("why").StringOrNull(c.why).Key("n").Int(c.n).Key("mean").Number(c.mean).Key("sd_overall").Number(c.sdOverall);
      out.Key("k").Number(c.k);
      out.Key("old_low").Int(c.oldLow).Key("old_high").Int(c.oldHigh).Key("low").Int(c.low).Key("high").Int(c.high);
      out.Key("ref").Int(c.ref).Key("expected_ppm").Number(c.expectedPpm).Key("recorded_ppm").Number(c.recordedPpm).End();
    }
    out.End().Key("widenings").BeginArray();
    for (const st::Widening& w : suggestion.widenings)
      out.BeginObject().Key("ch").Int(w.ch).Key("limit").String(w.high ? "high" : "low").Key("from").Int(w.from)
          .Key("to").Int(w.to).Key("applied").Bool(w.applied).End();
    out.End().Key("config_out").StringOrNull(s.configOut);
    out.Key("recorded").Json(st::VerdictCountsJson(recorded)).Key("rejudged").Json(st::VerdictCountsJson(rejudged));
    out.End();
    return kExitOk;
  }
  std::string t =
      options.k ? Arg(translate("CmdWhatIf", "建议限值: 均值 ± %1 × 总体σ，取自限值组 %2 (当前限值)"), {Number(*options.k), suggestion.limitsId})
                : Arg(translate("CmdWhatIf", "建议限值: 正态容差区间，以 %2% 的置信度覆盖至少 %1% 的过程，取自限值组 %3 (当前限值)"),
                      {percent(options.coverage), percent(options.confidence), suggestion.limitsId});
  t += "\n";
  char line[240];
  // These widths must match the row format in the snprintf below, column by column. A row of
  // normal values takes 105 characters including its newline, well inside `line`; snprintf cuts
  // anything longer.
  const int widths[] = {4, 6, 10, 10, 6, 8, 8, 8, 8, 12, 12};
  const std::string heads[] = {translate("CmdWhatIf", "通道"),   "n",
                               translate("CmdWhatIf", "均值"),   translate("CmdWhatIf", "总体σ"),
                               "k",                              translate("CmdWhatIf", "原下限"),
                               translate("CmdWhatIf", "原上限"), translate("CmdWhatIf", "下限"),
                               translate("CmdWhatIf", "上限"),   translate("CmdWhatIf", "预期ppm"),
                               translate("CmdWhatIf", "记录ppm")};
  t += " ";
  // Pads by display columns, because printf widths count bytes and the Chinese headings are
  // multibyte. A heading 4 columns wide in a 10-column field gets 6 spaces. The max keeps a
  // translation wider than its column from turning into a huge unsigned count.
  for (int i = 0; i < 11; ++i)
    t += " " + std::string(static_cast<std::size_t>(std::max(0, widths[i] - st::DisplayColumns(heads[i]))), ' ') + heads[i];
  t += "\n";
  // A missing rate prints as a dash, since 0 would read as a real rate.
  const auto ppm = [](const std::optional<double>& v) { return v ? Number(*v) : std::string("—"); };
  std::string kept;
  for (const st::SuggestedChannel& c : suggestion.channels) {
    if (c.masked) continue;
    if (!c.worked) {
      std::string why;
      // Reason codes from SuggestLimits turned into text. The last branch takes every code not
      // named above it, so a new code needs its own branch or it is reported as low limit above
      // high.
      if (c.why == "unstable") why = translate("CmdWhatIf", "不稳定");
      else if (c.why == "no_spread") why = translate("CmdWhatIf", "标准差为 0");
      else if (c.why == "too_few")
        why = Arg(translate("CmdWhatIf", "只有 %1 个读数，少于 %2 个"), {std::to_string(c.n), std::to_string(options.minReadings)});
      else if (c.why == "no_limit_in_effect") why = translate("CmdWhatIf", "无有效限值");
      else if (c.why == "limits_equal") why = translate("CmdWhatIf", "上下限相等");
      else why = translate("CmdWhatIf", "下限高于上限");
      kept += (kept.empty() ? "" : ", ") + Ch(c.ch) + " (" + why + ")";
      continue;
    }
    std::snprintf(line, sizeof line, "  %4s %6lld %10.2f %10.3f %6.3f %8d %8d %8d %8d %12s %12s\n", Ch(c.ch).c_str(),
                  static_cast<long long>(c.n), c.mean.value_or(0), c.sdOverall.value_or(0), c.k.value_or(0), c.oldLow,
                  c.oldHigh, c.low, c.high, ppm(c.expectedPpm).c_str(), ppm(c.recordedPpm).c_str());
    t += line;
  }
  if (!kept.empty()) t += "  " + Arg(translate("CmdWhatIf", "保持原限值的通道: %1"), {kept}) + "\n";
  // Refused widenings are listed as well, so the user sees which limits stayed put for want of
  // --allow-wider.
  for (const st::Widening& w : suggestion.widenings) {
    const std::string which = w.high ? translate("CmdWhatIf", "上限") : translate("CmdWhatIf", "下限");
    t += "  " +
         Arg(w.applied ? translate("CmdWhatIf", "通道 %1 的%2由 %3 放宽为 %4")
                       : translate("CmdWhatIf", "通道 %1 的%2本应由 %3 放宽为 %4，已保持原值 (放宽需 --allow-wider)"),
             {Ch(w.ch), which, std::to_string(w.from), std::to_string(w.to)}) +
         "\n";
  }
  t += "  " + Arg(translate("CmdWhatIf", "限值组 %1 的运行在这些限值下的一次通过率 %2，记录中为 %3"),
                  {suggestion.limitsId, YieldText(rejudged), YieldText(recorded)}) + "\n";
  if (!s.configOut.empty()) t += "  " + Arg(translate("CmdWhatIf", "配置已写入 %1 (1 页，参考值为均值)"), {Printable(s.configOut)}) + "\n";
  ctx.Out() << t;
  return kExitOk;
}

}  // namespace sondrix::cli

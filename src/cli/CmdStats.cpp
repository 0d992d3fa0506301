// sondrix-cli records stats / plot / report: capability, yield and Pareto of the production record,
// its pictures and the lot report. The record is streamed (oldest first), never held whole; a
// picture of one channel reads the record twice (its limits, then its readings).
#include "CmdStats.h"

#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "CliJson.h"
#include "CmdRecords.h"
#include "StatsOptions.h"
#include "LotReport.h"
#include "RecordStore.h"
#include "Split.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Printable.h"
#include "Tr.h"

namespace sondrix::cli {

namespace {

using records::RecordStore;
using records::Run;
using records::RunQuery;
namespace st = sondrix::stats;

// One line per tester that needed retries, after a heading; nothing when none did.
std::string RetriesText(const std::vector<RecordStore::TesterRetries>& testers) {
  std::string text;
  for (const RecordStore::TesterRetries& t : testers) {
    // Testers with a count of zero are dropped before the heading test below, so the heading
    // appears together with the first tester that has retries.
    if (t.retries <= 0) continue;
    // An empty text doubles as the mark that the heading is still owed. Its leading newline sets
    // the block off from the statistics printed before it.
    if (text.empty()) text = "\n" + translate("sondrix-cli", "测试仪应答重试（按测试仪）：") + "\n";
    text += "  " + Arg(translate("sondrix-cli", "#%1 %2：%3 次运行中 %4 次需要重试，共重试 %5 次"),
                       {std::to_string(t.machine), t.tester, std::to_string(t.runs),
                        std::to_string(t.runsWithRetries), std::to_string(t.retries)}) +
            "\n";
  }
  return text;
}

}  // namespace

// Null means an application object already exists and stays with its owner. Otherwise the caller
// owns the result and has to keep it until its last painting is done, since Qt needs a
// QGuiApplication for fonts and text.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return nullptr;
  // Has to come before the construction below, because Qt picks its platform plugin there. A value
  // set by the user wins; otherwise offscreen lets pictures be drawn on a machine without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static, because QGuiApplication keeps a reference to argc and uses argv for as long as it
  // lives, which is longer than this call. The name is a writable array because argv takes char*,
  // not const char*.
  static int argc = 1;
  static char name[] = "sondrix-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

// Reads the selection through one of two accumulators: with --by the runs are split into parts and
// that report is the whole output; without it the plain statistics are followed by the link
// retries per tester. A non-zero status from the option parser is handed back as the exit code.
int RunRecordsStats(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, "records stats", args, 1, s)) return status;
  std::optional<st::SplitBy> by;
  if (!s.by.empty()) {
    by = st::SplitFromKey(s.by);
    if (!by) return StatsUsage(ctx, translate("CmdStats", "--by 需要 machine、station、shift、operator 或 day"));
  }
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  // The tester, operator and station of each run are read only when asked for: they cost time.
  s.query.withSplitKeys = st::NeedsTesterKeys(by, s.machine.has_value());
  s.query.withStation = by.has_value();
  // The tester number is not part of the query; it is tested on each run as it streams past. With
  // --machine 3 a run of machine 4 is read but not counted; without the option each run passes.
  const auto wanted = [&s](const Run& run) { return !s.machine || run.machine == *s.machine; };
  if (by) {
    st::SplitAccumulator split(*by);
    if (!store.ForEachRun(s.query, [&](const Run& run) { if (wanted(run)) split.Add(run); }, error))
      return StatsFailed(ctx, error);
    const st::SplitReport report = split.Finish();
    ctx.Out() << (s.json ? st::SplitJson(report) : st::SplitTextOf(report));
    return kExitOk;
  }
  st::StatsAccumulator acc;
  if (!store.ForEachRun(s.query, [&](const Run& run) { if (wanted(run)) acc.Add(run); }, error))
    return StatsFailed(ctx, error);
  const st::StatsReport report = acc.Finish();
  // Which tester or cable goes bad: the link's retries per tester, from the runs' events.
  const auto retries = store.RetriesPerTester(s.query, error);
  if (!retries) return StatsFailed(ctx, error);
  if (!s.json) {
    ctx.Out() << st::StatsText(report) << RetriesText(*retries);
    return kExitOk;
  }
  const std::string groups = st::StatsJson(report);  // {"groups": [...]}\n
  JsonWriter j(ctx.Out(), JsonWriter::Layout::Inline);
  // Splices the members of the finished report into this object by cutting its outer braces. For
  // {"groups": []} and a newline, the last brace is at index 13, so 12 characters from index 1
  // remain: "groups": []. The view points into the local string, which therefore has to be a named
  // variable.
  j.BeginObject().Members(std::string_view(groups).substr(1, groups.rfind('}') - 1));
  j.Key("link_retries").BeginArray();
  // Unlike the text output, testers with zero retries are listed here too.
  for (const RecordStore::TesterRetries& t : *retries) {
    j.BeginObject().Key("machine").Int(t.machine).Key("tester").String(t.tester).Key("runs").Int(t.runs);
    j.Key("runs_with_retries").Int(t.runsWithRetries).Key("retries").Int(t.retries).End();
  }
  j.End().End();
  return kExitOk;
}

// Yield is drawn over time from the whole selection, while histogram and imr first settle on one
// limit group and then collect the readings of one channel. Both branches leave their result in
// the same picture, saved at the end.
int RunRecordsPlot(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (args.size() < 2 || (args[1] != "histogram" && args[1] != "imr" && args[1] != "yield"))
    return StatsUsage(ctx, translate("sondrix-cli", "records plot 需要 histogram、imr 或 yield"));
  s.kind = args[1];
  const bool perChannel = s.kind != "yield";
  if (const int status = ParseStatsOptions(ctx, perChannel ? "records plot histogram|imr" : "records plot yield", args, 2, s))
    return status;
  if (s.out.empty()) return StatsUsage(ctx, Arg(translate("sondrix-cli", "records plot %1 需要 --out FILE.png"), {Printable(s.kind)}));
  if (perChannel && !s.channel) return StatsUsage(ctx, Arg(translate("sondrix-cli", "records plot %1 需要 --channel N"), {Printable(s.kind)}));

  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  // Held to the end of the function so that it outlives the drawing in either branch.
  auto gui = EnsureGuiApplication();
  QImage picture;

  if (!perChannel) {
    // Hours as the station's clock shows them at the newest run.
    std::optional<std::int64_t> newest;
    // A copy, so that the order and the limit of one run do not carry over to the full pass, which
    // uses s.query again.
    RunQuery last = s.query;
    last.order = RunQuery::Order::NewestFirst;
    last.limit = 1;
    if (!store.ForEachRun(last, [&](const Run& r) { newest = r.startedMs; }, error)) return StatsFailed(ctx, error);
    // Seconds east of UTC, for example 28800 at UTC+8. This one offset serves all buckets and the
    // axis, so runs from before a clock change are placed by the newest run's offset. With no runs
    // the epoch's offset stands in.
    const int offset = QDateTime::fromMSecsSinceEpoch(newest.value_or(0)).offsetFromUtc();
    if (!s.per.empty() && s.per != "hour" && s.per != "shift")
      return StatsUsage(ctx, translate("CmdStats", "--per 需要 hour 或 shift"));
    // An empty --per takes the same path as hour.
    st::YieldAccumulator yield = s.per == "shift" ? st::YieldAccumulator(offset, records::DefaultShifts())
                                                  : st::YieldAccumulator(offset);
    if (!store.ForEachRun(s.query, [&yield](const Run& r) { yield.Add(r); }, error)) return StatsFailed(ctx, error);
    // Zero goes with shift buckets, whose length does not come from an hour count; the same value
    // is passed to the painter.
    const int hours = yield.ByShift() ? 0 : yield.HoursFor(200);
    const auto buckets = yield.Buckets(hours);
    picture = st::RenderPicture([&](QPainter& p, const QRectF& r) { st::PaintYield(p, r, buckets, hours, offset); });
  } else {
    // The limit group: the newest run's, or the one whose id starts with --limits.
    std::optional<st::LimitSet> limits;
    if (s.limits.empty()) {
      RunQuery last = s.query;
      last.order = RunQuery::Order::NewestFirst;
      last.limit = 1;
      if (!store.ForEachRun(last, [&](const Run& r) { limits = st::LimitSet::Of(r); }, error))
        return StatsFailed(ctx, error);
      if (!limits) return StatsFailed(ctx, DescribeSelection(s).empty() ? translate("sondrix-cli", "没有记录的运行")
                                                 : Arg(translate("sondrix-cli", "没有记录的运行（%1）"), {DescribeSelection(s)}));
    } else {
      std::vector<st::LimitSet> matches;
      std::optional<st::LimitSet> previous;
      const bool ok = store.ForEachRun(
          s.query,
          [&](const Run& r) {
            st::LimitSet l = st::LimitSet::Of(r);
            // Neighbouring runs mostly share their limits, so a repeat is skipped before its id is
            // built. This does not replace the search in matches: for runs with limits A, B, A the
            // third differs from the previous one and is caught there.
            if (previous && *previous == l) return;
            previous = l;
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test: a1 fits the id a1b2, b2 does not.
            if (l.Id().rfind(s.limits, 0) == 0 && std::find(matches.begin(), matches.end(), l) == matches.end())
              matches.push_back(std::move(l));
          },
          error);
      if (!ok) return StatsFailed(ctx, error);
      if (matches.empty()) return StatsFailed(ctx, Arg(translate("sondrix-cli", "没有限值组 %1（见 records stats）"), {Printable(s.limits)}));
      // An ambiguous prefix is refused instead of taking the first match, so the picture cannot
      // silently show another group than the one meant.
      if (matches.size() > 1) return StatsFailed(ctx, Arg(translate("sondrix-cli", "不止一个限值组以 %1 开头"), {Printable(s.limits)}));
      limits = matches.front();
    }
    const int ch = *s.channel;
    if (limits->masked[ch])
      return StatsFailed(ctx, Arg(translate("sondrix-cli", "通道 %1 在限值组 %2 中被屏蔽"), {std::to_string(ch), limits->Id()}));
    st::SeriesCollector collector(*limits, {ch});
    if (!store.ForEachRun(s.query, [&collector](const Run& r) { collector.Add(r); }, error)) return StatsFailed(ctx, error);
    // A reference into the collector, which has to outlive the drawing below. One channel was
    // asked for, so the first series is the one wanted.
    const st::ChannelSeries& series = collector.Series().front();
    picture = st::RenderPicture([&](QPainter& p, const QRectF& r) {
      if (s.kind == "histogram") st::PaintHistogram(p, r, series);
      else st::PaintImr(p, r, series);
    });
  }
  if (!st::SavePng(picture, s.out, error)) return StatsFailed(ctx, error);
  return kExitOk;
}

// Works in two passes over the same selection: the first yields the statistics and so the limit
// groups, the second gathers readings for the channels chosen from those statistics. The groups,
// their part keys, the collectors and the collected series are parallel lists, matched by index;
// reordering or skipping an entry in one of them would put pictures under the wrong group.
int RunRecordsReport(CliContext& ctx, const Args& args) {
  StatsOptions s;
  if (const int status = ParseStatsOptions(ctx, "records report", args, 1, s)) return status;
  if (s.out.empty()) return StatsUsage(ctx, translate("sondrix-cli", "records report 需要 --pdf FILE.pdf"));
  std::optional<st::SplitBy> by;
  if (!s.by.empty()) {
    by = st::SplitFromKey(s.by);
    if (!by) return StatsUsage(ctx, translate("CmdStats", "--by 需要 machine、station、shift、operator 或 day"));
  }
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  s.query.withSplitKeys = st::NeedsTesterKeys(by, s.machine.has_value());
  s.query.withStation = by.has_value();
  const auto wanted = [&s](const Run& run) { return !s.machine || run.machine == *s.machine; };
  st::LotReportInput in;
  // Split: each part's limit groups are groups of the report, named by their part.
  std::optional<st::SplitAccumulator> split;
  std::vector<std::string> partKeys;  // per group of in.stats, its part's key
  if (by) {
    split.emplace(*by);
    if (!store.ForEachRun(s.query, [&](const Run& run) { if (wanted(run)) split->Add(run); }, error))
      return StatsFailed(ctx, error);
    const st::SplitReport report = split->Finish();
    st::SplitGroups groups = st::GroupsOfParts(report);
    in.stats = std::move(groups.stats);
    partKeys = std::move(groups.partOf);
    // The dash for an empty key goes into the label alone. partKeys keeps the raw key, because the
    // second pass compares it with what KeyOf() returns.
    for (const std::string& key : partKeys)
      in.groupParts.push_back(st::SplitText(*by) + " " + (key.empty() ? "—" : key));
    in.splitWhat = st::SplitText(*by);
    in.differences = st::FlaggedDifferenceLines(report);
  } else {
    st::StatsAccumulator acc;
    if (!store.ForEachRun(s.query, [&](const Run& run) { if (wanted(run)) acc.Add(run); }, error))
      return StatsFailed(ctx, error);
    in.stats = acc.Finish();
  }
  in.selection = DescribeSelection(s);
  if (s.machine) {
    const std::string machine = std::to_string(*s.machine);
    // The tester filter is applied outside the query, so it is added to the description here:
    // alone when nothing else was selected, otherwise after a comma.
    in.selection = in.selection.empty() ? Arg(translate("CmdStats", "机号 %1"), {machine})
                                        : Arg(translate("CmdStats", "%1，机号 %2"), {in.selection, machine});
  }
  in.generatedMs = QDateTime::currentMSecsSinceEpoch();
  // Second pass: the readings of the channels each group's pictures show (none for a group too
  // small to judge), from the runs of its own part.
  std::vector<st::SeriesCollector> collectors;
  // A group too small for pictures still gets a collector, with no channels, to keep the indexes
  // in step.
  for (const st::GroupStats& g : in.stats.groups)
    collectors.emplace_back(g.limits, g.runs >= st::kMinRunsForPictures ? st::PictureChannels(g, 4) : std::vector<int>{});
  if (!in.stats.groups.empty()) {
    std::string key;
    const bool ok = store.ForEachRun(
        s.query,
        [&](const Run& r) {
          // The same filter as in the first pass; without it the pictures would hold runs that the
          // statistics left out.
          if (!wanted(r)) return;
          // Worked out once per run, ahead of the loop over the collectors. It relies on the split
          // accumulator outliving the first pass and on the split fields still being requested in
          // s.query.
          if (split) key = split->KeyOf(r);
          for (std::size_t i = 0; i < collectors.size(); ++i)
            if (!split || partKeys[i] == key) collectors[i].Add(r);
        },
        error);
    if (!ok) return StatsFailed(ctx, error);
  }
  for (const auto& c : collectors) in.lowest.push_back(c.Series());
  auto gui = EnsureGuiApplication();
  if (!st::WriteLotReportPdf(in, s.out, error)) return StatsFailed(ctx, error);
  return kExitOk;
}

}  // namespace sondrix::cli

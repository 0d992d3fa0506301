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
#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "CmdRecords.h"
#include "LotReport.h"
#include "RecordStore.h"
#include "StatsFormat.h"
#include "StatsPlots.h"
#include "Tr.h"

namespace sondrix::cli {

namespace {

using records::RecordStore;
using records::Run;
using records::RunQuery;
namespace st = sondrix::stats;

int Usage(CliContext& ctx, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << ShownUsage(kRecordsUsage) << '\n';
  return kExitUsage;
}

int Failed(CliContext& ctx, const std::string& what) {
  ctx.Err() << "sondrix-cli: records: " << what << '\n';
  return kExitNoTester;
}

// The options every statistics action shares, and those of one or another.
struct Selection {
  RunQuery query;            // since, station; oldest first
  std::string sinceText;     // as given, for the report's heading
  bool json = false;         // stats
  std::string kind;          // plot: histogram, imr, yield
  std::optional<int> channel;
  std::string out;           // plot: PNG; report: PDF
  std::string limits;        // plot: a limit group id (or its start); "" = the newest run's limits
};

// Parses args[first..]; `allowed` lists the options this action takes besides --since and --station.
// Returns 0 or the usage status (the error already said).
int Parse(CliContext& ctx, const Args& args, std::size_t first, const std::vector<std::string>& allowed, Selection& s) {
  s.query.order = RunQuery::Order::OldestFirst;
  s.query.withEvents = false;
  s.query.withIdentity = false;
  auto takes = [&](const std::string& o) { return std::find(allowed.begin(), allowed.end(), o) != allowed.end(); };
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& w = args[i];
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (w == "--since" && value) {
      const QDate d = QDate::fromString(QString::fromStdString(*value), QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return Usage(ctx, translate("sondrix-cli", "--since 需要日期 YYYY-MM-DD"));
      s.query.sinceMs = QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();  // local midnight, as records list
      s.sinceText = *value;
      ++i;
    } else if (w == "--station" && value) {
      if (value->empty()) return Usage(ctx, Arg(translate("sondrix-cli", "%1 需要一个名称"), {"--station"}));
      s.query.station = *value;
      ++i;
    } else if (w == "--json" && takes(w)) {
      s.json = true;
    } else if (w == "--channel" && value && takes(w)) {
      int ch = -1;
      const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), ch);
      if (ec != std::errc() || ptr != value->data() + value->size() || ch < 0 || ch >= st::kChannels)
        return Usage(ctx, translate("sondrix-cli", "--channel 需要 0..31 之间的通道号"));
      s.channel = ch;
      ++i;
    } else if ((w == "--out" || w == "--pdf") && value && takes(w)) {
      if (value->empty()) return Usage(ctx, Arg(translate("sondrix-cli", "%1 需要一个文件名"), {w}));
      s.out = *value;
      ++i;
    } else if (w == "--limits" && value && takes(w)) {
      if (value->empty()) return Usage(ctx, translate("sondrix-cli", "--limits 需要一个限值组编号"));
      s.limits = *value;
      ++i;
    } else {
      return Usage(ctx, Arg(translate("sondrix-cli", "records %1：多余的参数 %2"), {args[0], w}));
    }
  }
  return 0;
}

// Fonts need a GUI application; pictures need no display, so the offscreen platform serves unless
// the caller chose another.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "sondrix-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

std::string Describe(const Selection& s) {
  const bool since = !s.sinceText.empty(), station = !s.query.station.empty();
  if (since && station) return Arg(translate("CmdStats", "自 %1，工位 %2"), {s.sinceText, s.query.station});
  if (since) return Arg(translate("CmdStats", "自 %1"), {s.sinceText});
  if (station) return Arg(translate("CmdStats", "工位 %1"), {s.query.station});
  return {};
}

}  // namespace

int RunRecordsStats(CliContext& ctx, const Args& args) {
  Selection s;
  if (const int status = Parse(ctx, args, 1, {"--json"}, s)) return status;
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  st::StatsAccumulator acc;
  std::string error;
  if (!store.ForEachRun(s.query, [&acc](const Run& run) { acc.Add(run); }, error)) return Failed(ctx, error);
  const st::StatsReport report = acc.Finish();
  ctx.Out() << (s.json ? st::StatsJson(report) : st::StatsText(report));
  return kExitOk;
}

int RunRecordsPlot(CliContext& ctx, const Args& args) {
  Selection s;
  if (args.size() < 2 || (args[1] != "histogram" && args[1] != "imr" && args[1] != "yield"))
    return Usage(ctx, translate("sondrix-cli", "records plot 需要 histogram、imr 或 yield"));
  s.kind = args[1];
  const bool perChannel = s.kind != "yield";
  const std::vector<std::string> allowed =
      perChannel ? std::vector<std::string>{"--channel", "--out", "--limits"} : std::vector<std::string>{"--out"};
  if (const int status = Parse(ctx, args, 2, allowed, s)) return status;
  if (s.out.empty()) return Usage(ctx, Arg(translate("sondrix-cli", "records plot %1 需要 --out FILE.png"), {s.kind}));
  if (perChannel && !s.channel) return Usage(ctx, Arg(translate("sondrix-cli", "records plot %1 需要 --channel N"), {s.kind}));

  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  auto gui = EnsureGuiApplication();
  QImage picture;

  if (!perChannel) {
    // Hours as the station's clock shows them at the newest run.
    std::optional<std::int64_t> newest;
    RunQuery last = s.query;
    last.order = RunQuery::Order::NewestFirst;
    last.limit = 1;
    if (!store.ForEachRun(last, [&](const Run& r) { newest = r.startedMs; }, error)) return Failed(ctx, error);
    const int offset = QDateTime::fromMSecsSinceEpoch(newest.value_or(0)).offsetFromUtc();
    st::YieldAccumulator yield(offset);
    if (!store.ForEachRun(s.query, [&yield](const Run& r) { yield.Add(r); }, error)) return Failed(ctx, error);
    const int hours = yield.HoursFor(200);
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
        return Failed(ctx, error);
      if (!limits) return Failed(ctx, Describe(s).empty() ? translate("sondrix-cli", "没有记录的运行")
                                                 : Arg(translate("sondrix-cli", "没有记录的运行（%1）"), {Describe(s)}));
    } else {
      std::vector<st::LimitSet> matches;
      std::optional<st::LimitSet> previous;
      const bool ok = store.ForEachRun(
          s.query,
          [&](const Run& r) {
            st::LimitSet l = st::LimitSet::Of(r);
            if (previous && *previous == l) return;
            previous = l;
            if (l.Id().rfind(s.limits, 0) == 0 && std::find(matches.begin(), matches.end(), l) == matches.end())
              matches.push_back(std::move(l));
          },
          error);
      if (!ok) return Failed(ctx, error);
      if (matches.empty()) return Failed(ctx, Arg(translate("sondrix-cli", "没有限值组 %1（见 records stats）"), {s.limits}));
      if (matches.size() > 1) return Failed(ctx, Arg(translate("sondrix-cli", "不止一个限值组以 %1 开头"), {s.limits}));
      limits = matches.front();
    }
    const int ch = *s.channel;
    if (limits->masked[ch])
      return Failed(ctx, Arg(translate("sondrix-cli", "通道 %1 在限值组 %2 中被屏蔽"), {std::to_string(ch), limits->Id()}));
    st::SeriesCollector collector(*limits, {ch});
    if (!store.ForEachRun(s.query, [&collector](const Run& r) { collector.Add(r); }, error)) return Failed(ctx, error);
    const st::ChannelSeries& series = collector.Series().front();
    picture = st::RenderPicture([&](QPainter& p, const QRectF& r) {
      if (s.kind == "histogram") st::PaintHistogram(p, r, series);
      else st::PaintImr(p, r, series);
    });
  }
  if (!st::SavePng(picture, s.out, error)) return Failed(ctx, error);
  return kExitOk;
}

int RunRecordsReport(CliContext& ctx, const Args& args) {
  Selection s;
  if (const int status = Parse(ctx, args, 1, {"--pdf"}, s)) return status;
  if (s.out.empty()) return Usage(ctx, translate("sondrix-cli", "records report 需要 --pdf FILE.pdf"));
  RecordStore store;
  if (!OpenRecordForReading(ctx, store)) return kExitNoTester;
  std::string error;
  st::StatsAccumulator acc;
  if (!store.ForEachRun(s.query, [&acc](const Run& run) { acc.Add(run); }, error)) return Failed(ctx, error);
  st::LotReportInput in;
  in.stats = acc.Finish();
  in.selection = Describe(s);
  in.generatedMs = QDateTime::currentMSecsSinceEpoch();
  // Second pass: the readings of each group's four lowest-Cpk channels.
  std::vector<st::SeriesCollector> collectors;
  for (const st::GroupStats& g : in.stats.groups) collectors.emplace_back(g.limits, st::LowestCpkChannels(g, 4));
  if (!in.stats.groups.empty()) {
    const bool ok = store.ForEachRun(
        s.query,
        [&collectors](const Run& r) {
          for (auto& c : collectors) c.Add(r);
        },
        error);
    if (!ok) return Failed(ctx, error);
  }
  for (const auto& c : collectors) in.lowest.push_back(c.Series());
  auto gui = EnsureGuiApplication();
  if (!st::WriteLotReportPdf(in, s.out, error)) return Failed(ctx, error);
  return kExitOk;
}

}  // namespace sondrix::cli

// The options of the statistics commands (records stats, plot, report, rejudge, suggest-limits).
#include "StatsOptions.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <ostream>

#include "CmdRecords.h"
#include "PageSetting.h"
#include "Tr.h"

namespace sondrix::cli {

using records::RunQuery;

int StatsUsage(CliContext& ctx, const std::string& problem) {
  ctx.Err() << "sondrix-cli: " << problem << "\nusage: " << ShownUsage(kRecordsUsage) << '\n';
  return kExitUsage;
}

int StatsFailed(CliContext& ctx, const std::string& what) {
  ctx.Err() << "sondrix-cli: records: " << what << '\n';
  return kExitNoTester;
}

int ParseStatsOptions(CliContext& ctx, const Args& args, std::size_t first, const std::vector<std::string>& allowed,
                      StatsOptions& s) {
  s.query.order = RunQuery::Order::OldestFirst;
  s.query.withEvents = false;
  s.query.withIdentity = false;
  auto takes = [&](const std::string& o) { return std::find(allowed.begin(), allowed.end(), o) != allowed.end(); };
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& w = args[i];
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (w == "--since" && value) {
      const QDate d = QDate::fromString(QString::fromStdString(*value), QStringLiteral("yyyy-MM-dd"));
      if (!d.isValid()) return StatsUsage(ctx, translate("sondrix-cli", "--since 需要日期 YYYY-MM-DD"));
      s.query.sinceMs = QDateTime(d, QTime(0, 0)).toMSecsSinceEpoch();  // local midnight, as records list
      s.sinceText = *value;
      ++i;
    } else if (w == "--station" && value) {
      if (value->empty()) return StatsUsage(ctx, Arg(translate("sondrix-cli", "%1 需要一个名称"), {"--station"}));
      s.query.station = *value;
      ++i;
    } else if (w == "--json" && takes(w)) {
      s.json = true;
    } else if (w == "--channel" && value && takes(w)) {
      int ch = -1;
      const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), ch);
      if (ec != std::errc() || ptr != value->data() + value->size() || ch < 0 || ch >= kPageChannels)
        return StatsUsage(ctx, translate("sondrix-cli", "--channel 需要 0..31 之间的通道号"));
      s.channel = ch;
      ++i;
    } else if ((w == "--out" || w == "--pdf") && value && takes(w)) {
      if (value->empty()) return StatsUsage(ctx, Arg(translate("sondrix-cli", "%1 需要一个文件名"), {w}));
      s.out = *value;
      ++i;
    } else if (w == "--limits" && value && takes(w)) {
      if (value->empty()) return StatsUsage(ctx, translate("sondrix-cli", "--limits 需要一个限值组编号"));
      s.limits = *value;
      ++i;
    } else if ((w == "--config" || w == "--config-out") && value && takes(w)) {
      if (value->empty()) return StatsUsage(ctx, Arg(translate("sondrix-cli", "%1 需要一个文件名"), {w}));
      (w == "--config" ? s.config : s.configOut) = *value;
      ++i;
    } else if (w == "--old" && takes(w)) {
      s.old = true;
    } else if (w == "--page" && value && takes(w)) {
      int page = -1;
      const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), page);
      if (ec != std::errc() || ptr != value->data() + value->size() || page < 0 || page >= kPageCount)
        return StatsUsage(ctx, Arg(translate("sondrix-cli", "--page 需要 0..%1 之间的页号"), {std::to_string(kPageCount - 1)}));
      s.page = page;
      ++i;
    } else if (w == "--k" && value && takes(w)) {
      double k = 0;
      const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), k);
      if (ec != std::errc() || ptr != value->data() + value->size() || !(k > 0) || !(k <= 100))
        return StatsUsage(ctx, translate("CmdWhatIf", "--k 需要 0 以上、100 以下的数"));
      s.k = k;
      ++i;
    } else {
      return StatsUsage(ctx, Arg(translate("sondrix-cli", "records %1：多余的参数 %2"), {args[0], w}));
    }
  }
  return 0;
}

std::string DescribeSelection(const StatsOptions& s) {
  const bool since = !s.sinceText.empty(), station = !s.query.station.empty();
  if (since && station) return Arg(translate("CmdStats", "自 %1，工位 %2"), {s.sinceText, s.query.station});
  if (since) return Arg(translate("CmdStats", "自 %1"), {s.sinceText});
  if (station) return Arg(translate("CmdStats", "工位 %1"), {s.query.station});
  return {};
}

}  // namespace sondrix::cli

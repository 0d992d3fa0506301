#pragma once
// The options the statistics commands share (--since, --station) and those one or another takes,
// parsed one way for all of them; with the usage and failure lines they print. Internal to
// sondrix-cli.
#include <QGuiApplication>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "RecordStore.h"

namespace sondrix::cli {

struct StatsOptions {
  records::RunQuery query;   // since, station; oldest first
  std::string sinceText;     // as given, for the report's heading
  bool json = false;         // stats, rejudge, suggest-limits
  std::string kind;          // plot: histogram, imr, yield
  std::optional<int> channel;
  std::string out;           // plot: PNG; report: PDF
  std::string limits;        // plot: a limit group id (or its start); "" = the newest run's limits
  std::string config;        // rejudge: the configuration file
  bool old = false;          // rejudge: the old single-page format
  int page = 0;              // rejudge: the page whose limits judge
  double k = 0;              // suggest-limits: σ multiple (0: the tolerance factor)
  double coverage = 0;       // suggest-limits: percent (0: the default)
  double confidence = 0;     // suggest-limits: percent (0: the default)
  std::int64_t minN = 0;     // suggest-limits: least readings (0: the default)
  bool allowWider = false;   // suggest-limits
  std::string by;            // stats: machine, station, shift, operator or day ("" = no split)
  std::optional<int> machine;  // stats: only this tester's runs
  std::string per;           // plot yield: "hour" or "shift" ("" = hour)
  std::string configOut;     // suggest-limits: where the configuration goes
};

// Parses args[first..] against the form `words` of CliSyntax.cpp ("records stats").
// Returns 0 or the usage status (the error already said).
int ParseStatsOptions(CliContext& ctx, std::string_view words, const Args& args, std::size_t first, StatsOptions& s);
// "自 2026-12-01，工位 L1" for what was selected; "" for everything.
std::string DescribeSelection(const StatsOptions& s);
int StatsUsage(CliContext& ctx, const std::string& problem);
int StatsFailed(CliContext& ctx, const std::string& what);

// Fonts need a GUI application; pictures need no display, so the offscreen platform serves unless
// the caller chose another. Null when one exists already.
std::unique_ptr<QGuiApplication> EnsureGuiApplication();

}  // namespace sondrix::cli

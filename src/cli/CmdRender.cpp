// sondrix-cli render: the main window's channel grid as a PNG file, without a window.
//
// The picture is built as the main window builds it: the page defaults, then the configuration
// file when one is given (current format: it also sets the grid's columns and rows), then, when the
// tester is found, its settings read back into page 0 and one live reading, then the readings given
// on the command line. Rendering never writes to the tester.
#include <QGuiApplication>
#include <QImage>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "CliSyntax.h"
#include "Commands.h"
#include "ConfigFile.h"
#include "GridModel.h"
#include "GridPainter.h"
#include "LiveSession.h"
#include "PageCells.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "StatsOptions.h"
#include "Printable.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

// The main window's grid control.
constexpr int kDefaultWidth = 563;
constexpr int kDefaultHeight = 308;
int RenderUsage(CliContext& ctx, const std::string& what) { return UsageError(ctx, "render", what); }

bool ParseSize(std::string_view text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  return ParseInteger(text.substr(0, x), 1, kMaxRenderSide, width) == NumberFault::None &&
         ParseInteger(text.substr(x + 1), 1, kMaxRenderSide, height) == NumberFault::None;
}

using Readings = std::array<std::int32_t, kPageChannels>;

// Up to 32 comma-separated 32-bit integers; the channels not given read 0.
bool ParseReadings(std::string_view text, Readings& readings) {
  readings.fill(0);
  std::size_t k = 0;
  while (true) {
    const auto comma = text.find(',');
    if (k >= readings.size() || ParseInteger<std::int32_t>(text.substr(0, comma), INT32_MIN, INT32_MAX, readings[k]) !=
                                    NumberFault::None)
      return false;
    ++k;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

struct RenderOptions {
  std::string out;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  bool verdict = true;
  std::optional<Readings> readings;
  std::string config;
  bool oldFormat = false;
};

}  // namespace

int CmdRender(CliContext& ctx, const Args& args) {
  ParsedArgs given;
  if (!ParseArgsOf(ctx, "render", args, 0, given)) return kExitUsage;
  RenderOptions o;
  o.out = given.Text("--out");
  if (const OptionValue* size = given.Find("--size"); size && !ParseSize(size->text, o.width, o.height))
    return RenderUsage(ctx, NeedsText(*size->option));
  o.verdict = !given.Has("--no-verdict");
  if (const OptionValue* readings = given.Find("--readings")) {
    Readings values{};
    if (!ParseReadings(readings->text, values)) return RenderUsage(ctx, NeedsText(*readings->option));
    o.readings = values;
  }
  o.config = given.Text("--config");
  o.oldFormat = given.Has("--old");
  if (o.out.empty()) return RenderUsage(ctx, translate("sondrix-cli", "render 需要 --out FILE.png"));
  if (o.oldFormat && o.config.empty()) return RenderUsage(ctx, translate("sondrix-cli", "--old 须与 --config FILE.ini 一起使用"));

  // The command's own page table, so a render leaves the program's one untouched.
  auto pages = std::make_unique<PageTableType>();
  ApplyPageDefaults(*pages);
  int cols = 1;
  int rows = 1;

  if (!o.config.empty()) {
    const ConfigLoadResult r =
        o.oldFormat ? ReadOldConfigFile(o.config, *pages) : ReadConfigFile(o.config, *pages);
    if (!r.loaded) {
      ctx.Err() << "sondrix-cli: " << r.message << '\n';
      return kExitNoTester;
    }
    if (!o.oldFormat) {
      cols = r.cols;
      rows = r.rows;
    }
  }

  // A tester is optional: without one the picture shows the pages as they are. Page 0's readings
  // are live only when they came from the tester or the command line.
  bool live = o.readings.has_value();
  if (hiddata_ex* link = ctx.Connect(/*quietWhenAbsent=*/true)) {
    // As the window's ticks: a read-back changes page 0 only when it came whole, and a reading
    // only when it arrived; the first step without answer ends the read.
    if (const std::optional<DeviceSettings> settings = ReadBack(*link)) {
      ApplySettings(*settings, (*pages)[0]);
      const SessionUpdate u = RunReadingPoll(*link, ctx.Options().machine);
      if (u.readings) {  // zero-extended
        live = true;
        for (std::size_t k = 0; k < u.readings->size(); ++k) (*pages)[0].Reading[k] = (*u.readings)[k];
      }
    }
  }
  if (o.readings) {
    for (std::size_t k = 0; k < o.readings->size(); ++k) (*pages)[0].Reading[k] = (*o.readings)[k];
  }

  const std::unique_ptr<QGuiApplication> app = EnsureGuiApplication();
  GridModel grid;
  grid.SetCols(static_cast<std::uint16_t>(cols));
  grid.SetRows(static_cast<std::uint16_t>(rows));
  grid.SetShowVerdict(o.verdict);
  grid.SetClientSize(o.width, o.height);
  CopyPagesToGrid(*pages, grid, PageReadings::Copy);
  if (cols > 0 && rows > 0) grid.SetLive(0, 0, live);

  GridPainter painter;
  QImage picture;
  painter.Render(grid, picture);
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(o.out.c_str()), "PNG")) {
    ctx.Err() << "sondrix-cli: " << Arg(translate("sondrix-cli", "无法把图片写入 %1"), {Printable(o.out)}) << '\n';
    return kExitNoTester;
  }
  return kExitOk;
}

}  // namespace sondrix::cli

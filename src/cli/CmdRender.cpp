// sondrix-cli render: the main window's channel grid as a PNG file, without a window.
//
// The picture is built as the main window builds it: the page defaults, then the configuration
// file when one is given (current format: it also sets the grid's columns and rows), then, when the
// tester is found, its settings read back into page 0 and one live reading, then the readings given
// on the command line. Rendering never writes to the tester.
#include <QGuiApplication>
#include <QImage>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Commands.h"
#include "ConfigFile.h"
#include "GridModel.h"
#include "GridPainter.h"
#include "LiveSession.h"
#include "PageCells.h"
#include "PageSetting.h"
#include "PageTransfer.h"
#include "Tr.h"
#include "hiddata.h"

namespace sondrix::cli {

namespace {

constexpr const char* kRenderUsage =
    "sondrix-cli [OPTIONS] render --out FILE.png [--size WxH] [--no-verdict] [--readings V0,V1,...] "
    "[--config FILE.ini [--old]]";

// The main window's grid control.
constexpr int kDefaultWidth = 563;
constexpr int kDefaultHeight = 308;
// Larger pictures are refused rather than allocated.
constexpr int kMaxSide = 16384;

int RenderUsage(CliContext& ctx, const std::string& what) {
  ctx.Err() << "sondrix-cli: " << what << "\nusage: " << kRenderUsage << '\n';
  return kExitUsage;
}

template <typename T>
bool ParseWhole(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseSize(std::string_view text, int& width, int& height) {
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  return ParseWhole(text.substr(0, x), width) && ParseWhole(text.substr(x + 1), height) && width > 0 &&
         height > 0 && width <= kMaxSide && height <= kMaxSide;
}

using Readings = std::array<std::int32_t, kPageChannels>;

// Up to 32 comma-separated 32-bit integers; the channels not given read 0.
bool ParseReadings(std::string_view text, Readings& readings) {
  readings.fill(0);
  std::size_t k = 0;
  while (true) {
    const auto comma = text.find(',');
    if (k >= readings.size() || !ParseWhole(text.substr(0, comma), readings[k])) return false;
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

// Fonts need a GUI application; a render needs no display, so the offscreen platform serves
// unless the caller chose another.
std::unique_ptr<QGuiApplication> EnsureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "sondrix-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

int CmdRender(CliContext& ctx, const Args& args) {
  RenderOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--out") {
      const std::string* v = value();
      if (v == nullptr || v->empty()) return RenderUsage(ctx, translate("sondrix-cli", "--out 需要一个文件名"));
      o.out = *v;
    } else if (a == "--size") {
      const std::string* v = value();
      if (v == nullptr || !ParseSize(*v, o.width, o.height))
        return RenderUsage(ctx, Arg(translate("sondrix-cli", "--size 需要 WIDTHxHEIGHT，各为 1..%1"), {std::to_string(kMaxSide)}));
    } else if (a == "--no-verdict") {
      o.verdict = false;
    } else if (a == "--readings") {
      const std::string* v = value();
      Readings readings{};
      if (v == nullptr || !ParseReadings(*v, readings))
        return RenderUsage(ctx, translate("sondrix-cli", "--readings 需要 1 到 32 个以逗号分隔的整数"));
      o.readings = readings;
    } else if (a == "--config") {
      const std::string* v = value();
      if (v == nullptr || v->empty()) return RenderUsage(ctx, translate("sondrix-cli", "--config 需要一个文件名"));
      o.config = *v;
    } else if (a == "--old") {
      o.oldFormat = true;
    } else {
      return RenderUsage(ctx, Arg(translate("sondrix-cli", "render 不接受 %1"), {a}));
    }
  }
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
    ctx.Err() << "sondrix-cli: " << Arg(translate("sondrix-cli", "无法把图片写入 %1"), {o.out}) << '\n';
    return kExitNoTester;
  }
  return kExitOk;
}

}  // namespace sondrix::cli

#pragma once
// What the main dialog's end-to-end tests share: the dialog on a simulated tester with its timers
// stopped (tests call the tick handlers themselves), the protocol trace read back as commands,
// prompts that answer file choosers and record message boxes, and a driver for modal dialogs.
// Header-only; UI thread only.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CSondrixDlg.h"
#include "DeviceCommands.h"
#include "DialogTemplate.h"
#include "PageSetting.h"
#include "Prompts.h"
#include "ProtocolTrace.h"
#include "SimBackend.h"
#include "TraceLines.h"

namespace sondrix::apptest {

using test::HexBytes;
using test::TracedCommand;
using test::TraceLines;
using test::WritesSent;

// The commands of a trace in the tolerant rhythm (TraceLines.h): the dialog's runs meet faults, so
// stale reports, failed writes and unanswered reads are passed over or kept as far as they went.
inline std::vector<TracedCommand> TracedCommands(const std::string& trace) {
  return test::TracedCommands(trace, test::TraceRhythm::Tolerant);
}

inline std::vector<std::string> Names(const std::vector<TracedCommand>& commands) {
  std::vector<std::string> names;
  for (const TracedCommand& c : commands) names.push_back(c.name);
  return names;
}

// A 65-byte report in the trace's notation: zero except for the byte runs given at their places.
inline std::string ReportHex(std::initializer_list<std::pair<int, std::vector<std::uint8_t>>> runs) {
  std::vector<std::uint8_t> bytes(kHidReportSize, 0);
  for (const auto& [place, run] : runs)
    for (std::size_t k = 0; k < run.size(); ++k) bytes.at(static_cast<std::size_t>(place) + k) = run[k];
  std::string hex;
  for (std::uint8_t b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02x", b);
    if (!hex.empty()) hex += ' ';
    hex += two;
  }
  return hex;
}

// Thirty-two values as the tester carries them: high byte first.
inline std::vector<std::uint8_t> BigEndian16(const std::array<std::int32_t, kPageChannels>& values) {
  std::vector<std::uint8_t> out;
  for (std::int32_t v : values) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
  }
  return out;
}

inline std::vector<std::uint8_t> BigEndian16(std::int32_t v) {
  return {static_cast<std::uint8_t>((v >> 8) & 0xff), static_cast<std::uint8_t>(v & 0xff)};
}

// The six data reports by which a page goes to the tester, in the order they must go.
inline std::vector<std::pair<std::string, std::string>> PageWriteReports(const PageSetting& page) {
  return {
      {"SET_MASK", ReportHex({{1, std::vector<std::uint8_t>(page.Mask.begin(), page.Mask.end())}})},
      {"SET_THRESHOLDHIGH", ReportHex({{1, BigEndian16(page.ThresholdHigh)}})},
      {"SET_THRESHOLDLOW", ReportHex({{1, BigEndian16(page.ThresholdLow)}})},
      {"SET_REFDATA", ReportHex({{1, BigEndian16(page.RefData)}})},
      {"SET_RANGE_MAX", ReportHex({{1, {0x01, 0x29, 0xd7}}, {22, BigEndian16(page.RangeMax)}})},
      {"SET_RANGE_MIN", ReportHex({{1, {0x01, 0x29, 0xd9}}, {24, BigEndian16(page.RangeMin)}})},
  };
}

inline std::vector<std::pair<std::string, std::string>> SetReports(const std::vector<TracedCommand>& commands) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const TracedCommand& c : commands)
    if (!c.data.empty()) out.emplace_back(c.name, c.data);
  return out;
}

inline std::array<std::int32_t, kPageChannels> Filled(std::int32_t v) {
  std::array<std::int32_t, kPageChannels> a;
  a.fill(v);
  return a;
}

// Values for the simulated tester's fields and readings.
template <class Array>
CommandValue Numbers(const Array& values) {
  CommandValue v;
  v.numbers.assign(values.begin(), values.end());
  return v;
}
inline CommandValue Number(std::int32_t v) { return CommandValue{{v}, {}}; }
inline CommandValue Text(std::string bytes) { return CommandValue{{}, {std::move(bytes)}}; }

inline ChannelValues Readings(std::uint16_t first, std::uint16_t step) {
  ChannelValues r{};
  for (int ch = 0; ch < kChannels; ++ch) r[static_cast<std::size_t>(ch)] = static_cast<std::uint16_t>(first + ch * step);
  return r;
}

inline std::array<std::int32_t, kPageChannels> Widened(const ChannelValues& v) {
  std::array<std::int32_t, kPageChannels> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = v[i];
  return out;
}

// Answers the file choosers with fixed paths ("" = the operator cancels) and records message boxes.
class AnsweringPrompts : public Prompts {
 public:
  QString OpenFileName(QWidget*, const QString& filter, const QString& suffix, const QString& title) override {
    ++openAsked;
    lastFilter = filter;
    lastSuffix = suffix;
    lastTitle = title;
    return openPath;
  }
  QString SaveFileName(QWidget*, const QString& filter, const QString& suffix, const QString& title) override {
    ++saveAsked;
    lastFilter = filter;
    lastSuffix = suffix;
    lastTitle = title;
    return savePath;
  }
  void Message(QWidget*, const QString& text, const QString&) override { messages.push_back(text); }
  bool Confirm(QWidget*, const QString& text, const QString&) override {
    questions.push_back(text);
    return confirm;
  }

  QString openPath;
  QString savePath;
  int openAsked = 0;
  int saveAsked = 0;
  QString lastFilter;
  QString lastSuffix;
  QString lastTitle;
  std::vector<QString> messages;
  std::vector<QString> questions;
  bool confirm = false;  // the answer to every question
};

// Selects the cell in column `col`, row `row` of the grid as the pointer would.
inline void SelectCell(CColorBar& grid, int col, int row) {
  const CellGeometry g = ComputeGeometry(grid.ClientWidth(), grid.ClientHeight(), grid.GetCols(), grid.GetRows());
  grid.SetPointer(static_cast<int>((col + 0.5) * g.cw), static_cast<int>((row + 0.5) * g.ch));
  grid.HitTest();
}

// Runs `open`, which is expected to run a modal dialog of type Dialog, and drives that dialog with
// `drive` once it is up. A dialog the driver leaves open is rejected so the test never hangs.
// False when no such dialog came up.
template <class Dialog>
bool DriveModal(const std::function<void()>& open, const std::function<void(Dialog&)>& drive) {
  QObject guard;  // pending attempts die with it if `open` returns without a dialog
  bool found = false;
  std::function<void(int)> attempt = [&](int left) {
    QPointer<Dialog> d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!d) {
      if (left > 0) QTimer::singleShot(0, &guard, [&attempt, left] { attempt(left - 1); });
      return;
    }
    found = true;
    drive(*d);
    if (d && d->isVisible()) d->reject();
  };
  QTimer::singleShot(0, &guard, [&attempt] { attempt(50); });
  open();
  return found;
}

// The main dialog on one simulated tester of machine 0, its trace in memory, its prompts answered.
// The timers are stopped: every tick is the test's own call, and the test waits for the link
// thread (WaitIdleForTest) before it looks at what the tick changed.
class SimDialogTest : public ::testing::Test {
 protected:
  SimDialogTest() {
    sim.SetRealTimeouts(false);
    dlg.Timer1().stop();
    dlg.Timer2().stop();
    dlg.SetPrompts(&prompts);
  }
  // The dialog outlives the members of a derived fixture: a run still open would be written after
  // the fixture's folder is gone, and writing it makes the folder again.
  void TearDown() override { dlg.EndRecording(); }

  QWidget* client() { return dlg.Client(); }
  QLineEdit* Edit(int id) { return Control<QLineEdit>(client(), id); }
  void Click(int id) {
    auto* button = Control<QAbstractButton>(client(), id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
    dlg.WaitIdleForTest();
  }
  void TriggerMenu(const char* id) {
    QAction* action = dlg.MenuBar()->findChild<QAction*>(QLatin1String(id));
    ASSERT_NE(action, nullptr) << id;
    action->trigger();
    dlg.WaitIdleForTest();
  }
  // One tick of the connection timer that must find the tester.
  void Connect() {
    dlg.OnTimer1Tick();
    dlg.WaitIdleForTest();
    ASSERT_FALSE(dlg.Disconnected());
  }
  void MachineNumber(const char* text) {
    Edit(1071)->setText(QString::fromUtf8(text));
    Click(1001);
  }
  std::string TakeTrace() {
    std::string text = traceText.str();
    traceText.str("");
    return text;
  }
  std::vector<TracedCommand> TakeCommands() { return TracedCommands(TakeTrace()); }

  SimBackend sim{{0}};
  std::ostringstream traceText;
  ProtocolTrace trace{traceText};
  AnsweringPrompts prompts;
  CSondrixDlg dlg{sim, &trace};
};

}  // namespace sondrix::apptest

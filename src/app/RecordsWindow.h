#pragma once
// "生产记录": the operator's view of the production record, a window of its own beside the main
// dialog (not modal). The current unit (serial 2, its verdict in large letters, the failing channels
// with reading, the limit crossed and by how much, the limits and reference of the channel under
// the pointer), today's and this shift's counts, the runs 100 to a page, newest first, narrowed by
// a serial number or unit code and a day (a double-click shows one whole, in the chosen language),
// and the CSV export.
//
// Everything read from the database is read on the writer thread (RecordWriter::Post) and comes
// back to this window as a queued call, so the window's thread never waits for the database.
// Ownership: created by the main dialog as its child window; borrows the recorder and the prompts,
// which outlive it; the recorder's writer thread must have stopped before the window goes (the
// dialog ends recording first). UI thread only.
#include <QDate>
#include <QLabel>
#include <QWidget>
#include <optional>
#include <vector>

#include "Shifts.h"

#include "RecordStore.h"
#include "Run.h"
#include "RunCounts.h"

class QTableWidget;
class QPushButton;
class QLineEdit;
class QCheckBox;
class QDateEdit;

namespace sondrix {

class Prompts;
class StationRecorder;
class ChannelStrip;

// Where the records window (frame size `own`) goes beside the main window framed by `main` on a
// screen whose free area is `available`. `keepClear` are the main window's controls that must stay
// uncovered (All Set, 几号机 with its number, OK), relative to the main frame's top left.
//  1. right of the main window when it fits there, else left of it;
//  2. else the main window moves (as little as it can) so that both fit side by side;
//  3. else (a screen narrower than both) the main window goes to the screen's right edge and the
//     records window to its left edge, narrowed (not below `minWidth`) so that it ends before the
//     first control to keep clear; its height never exceeds the screen's.
struct RecordsPlacement {
  QPoint records;   // frame top left
  QSize size;       // frame size: `own`, or less on a small screen
  QPoint main;      // the main window's frame top left: where it was unless it had to move
};
RecordsPlacement PlaceRecords(const QRect& main, const QSize& own, const QRect& available,
                              const std::vector<QRect>& keepClear, int minWidth);
// The same where nothing is to be kept clear, the main window stays and the size is `own`.
QPoint BesideOnScreen(const QRect& main, const QSize& own, const QRect& available);
// The run whole as text in the chosen language: identity, local times, channels, events.
QString RunDetailText(const records::Run& run);

class RecordsWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLastRuns = 100;  // runs to a page

  RecordsWindow(StationRecorder& recorder, Prompts& prompts, QWidget* mainDialog);

  // Asks the writer thread for today's and this shift's counts and the page of runs shown; they
  // arrive by a queued call.
  void Refresh();
  // Narrows the runs to the serial number or code in the search field and, when ticked, the day
  // chosen; back to the first page.
  void Search();
  void NextPage();
  void PreviousPage();
  // The shifts' start times (default 08:00 and 20:00).
  void SetShifts(records::ShiftPlan plan);
  // The current unit from the tracker (no database involved).
  void UpdateCurrent();
  // "导出 CSV…": asks for a file, then writes every run into it on the writer thread.
  void ExportCsv();
  // The run of a row of the table, whole, in a window of its own.
  void ShowRun(int row);
  // Puts the window beside the main dialog, on the screen the dialog is on (see PlaceRecords),
  // moving the dialog when it must.
  void PlaceBeside(QWidget* mainDialog);

  // For tests.
  QLabel* VerdictLabel() const { return verdict_; }
  QLabel* SerialLabel() const { return serial_; }
  QLabel* FailingLabel() const { return failing_; }
  QLabel* HoverLabel() const { return hover_; }
  QLabel* CountsLabel() const { return counts_; }
  QLabel* ShiftLabel() const { return shift_; }
  QLineEdit* SearchField() const { return search_; }
  QCheckBox* DayBox() const { return dayOn_; }
  QDateEdit* DayField() const { return day_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* PreviousButton() const { return previous_; }
  QLabel* PageLabel() const { return page_; }
  int Page() const { return pageIndex_; }
  QLabel* MessageLabel() const { return message_; }
  // "" while the record's hash chain holds; in red, the first run where it does not.
  QLabel* ChainLabel() const { return chain_; }
  QTableWidget* RunsTable() const { return table_; }
  ChannelStrip* Strip() const { return strip_; }
  const std::vector<records::Run>& LastRuns() const { return runs_; }

 signals:
  // The runs and counts of the last Refresh() are shown.
  void refreshed();
  // An export finished (message() says how).
  void exported();

 private:
  void ShowLoaded(std::vector<records::Run> runs, records::RunCounts today, records::RunCounts shift,
                  std::int64_t shiftStartMs, QString error);
  void ShowChain(std::optional<records::RecordStore::ChainCheck> check, QString error);
  void ShowUnit(const records::Run* run, bool open);

  StationRecorder& recorder_;
  Prompts& prompts_;
  QLabel* serial_ = nullptr;
  QLabel* verdict_ = nullptr;
  QLabel* failing_ = nullptr;
  QLabel* hover_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* shift_ = nullptr;
  QLineEdit* search_ = nullptr;
  QCheckBox* dayOn_ = nullptr;
  QDateEdit* day_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
  QLabel* page_ = nullptr;
  // What the table shows: the search as last asked, and the page (0 = newest runs).
  std::string unit_;
  std::optional<QDate> dayShown_;
  int pageIndex_ = 0;
  bool morePages_ = false;
  records::ShiftPlan shifts_ = records::DefaultShifts();
  QLabel* message_ = nullptr;
  QLabel* chain_ = nullptr;
  // Where the last check of the chain ended: the whole chain is checked once, when the window opens,
  // then only the runs saved since (none while the chain is broken: it stays red).
  std::optional<records::RecordStore::ChainCheck> chainChecked_;
  bool chainBroken_ = false;
  ChannelStrip* strip_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* export_ = nullptr;
  std::vector<records::Run> runs_;
};

// The 32 channels of one run as small boxes coloured by result; the channel under the pointer is
// described in words (limits, reference, reading). UI thread only.
class ChannelStrip : public QWidget {
  Q_OBJECT
 public:
  explicit ChannelStrip(QWidget* parent = nullptr);
  void SetChannels(const std::array<records::ChannelRecord, records::kRunChannels>& channels, bool judged);
  // The channel under x (or -1), and its description.
  int ChannelAt(int x) const;
  QString Describe(int channel) const;
  QSize sizeHint() const override;

 signals:
  void hovered(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::array<records::ChannelRecord, records::kRunChannels> channels_{};
  bool judged_ = false;
};

// One line per failing channel: "ch05 读数 1200 超出上限 1100，高 100".
QString FailingText(const records::Run& run);

}  // namespace sondrix

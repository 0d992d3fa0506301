#pragma once
// The main dialog (template 102): the channel grid, the parameter panel, the machine number and the
// menu; its two timers keep the title and the grid live. Owned by CSondrixApp; UI thread only.
// Every exchange with the tester runs on the dialog's link thread; the dialog posts units of work
// there and applies their results when they come back, so it never waits for the tester.
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>

#include "CColorBar.h"
#include "LinkThread.h"
#include "LiveSession.h"
#include "StationHub.h"
#include "Prompts.h"
#include "StopOrder.h"
#include "hiddata.h"

class QMenuBar;
class QLabel;

namespace sondrix {

class HidBackend;
class ParamPanel;
class RecordsWindow;
class StationView;
class StationRecorder;
class ProtocolTrace;
class SimBackend;
class DialogParamFields;
class LinkLineSerials;
class SerialIssuer;
namespace station {
class RecordSerialIssuer;
}

class CSondrixDlg : public QDialog {
  Q_OBJECT
 public:
  // `backend` (real or simulated) and `trace` (may be null) are borrowed and outlive the dialog.
  // `timeoutMs`: how long each answer is awaited.
  explicit CSondrixDlg(HidBackend& backend, ProtocolTrace* trace = nullptr, QWidget* parent = nullptr,
                       int timeoutMs = kDefaultTimeoutMs);
  // Shutdown(), unless it was run before.
  ~CSondrixDlg() override;
  // Stops everything in the order ExitOrder.h gives (timers, link, open run, writer, uploader), once;
  // a later call returns the first outcome. The program calls it after exec() to learn what to tell
  // the operator and whether the backend must be kept (the link step abandoned its thread).
  const StopOrder::Outcome& Shutdown();
  // Stops the link thread now (the stop order does it otherwise). False when a unit did not end in
  // time and was abandoned: the backend and the trace must then outlive the process's last word.
  // The station view's links stop first (when it is open).
  bool StopLink();

  // Where file choosers and message boxes go (tests answer them); borrowed.
  void SetPrompts(Prompts* prompts) { prompts_ = prompts; }

  // The two timers' tick handlers; public so tests drive them without waiting. Each posts its poll
  // to the link thread and returns; a tick whose previous poll has not come back is skipped.
  void OnTimer1Tick();  // 1000 ms: connection
  void OnTimer2Tick();  // 150 ms: live readings and grid refresh
  // For tests: waits until the link thread has run everything posted so far and applies the
  // results, as if the event loop had run.
  void WaitIdleForTest();
  // A user action (All Set, a parameter button, a page write) is on the link now.
  bool ActionRunning() const { return actionsRunning_ > 0; }

  // Button 1001 "几号机": takes the machine number from edit 1071.
  void OnMachineButton();
  // Menu command 57664 "About".
  void OnAbout();
  // A click on the grid: the baseline dialog for the current page; OK stores and sends the page.
  void OpenBaselineDialog();
  // Menu 32771 / 32772: a test configuration, current or old format, then the current page to the
  // tester. A refused file changes nothing and says why.
  void LoadConfigFile();
  void LoadOldConfigFile();
  // Menu 32774 / 32775: the parameter panel to and from a parameter file.
  void SaveParamFile();
  void LoadParamFile();
  // Any button of the parameter panel (reads, writes, All Set, Format, the hidden three).
  void OnParamButton(int id);

  // The production record (null: nothing is recorded). Set once after construction.
  void SetRecorder(std::unique_ptr<StationRecorder> recorder);
  StationRecorder* Recorder() const { return recorder_.get(); }
  // Menu "记录(&R)" → "生产记录…": the records window beside this one (made on first use).
  void OpenRecordsWindow();
  RecordsWindow* Records() const { return recordsWindow_; }
  // Menu "记录(&R)" → "工位视图…": the station view, its own window, with the testers of
  // `SetStationSetup`. While it is open this dialog lets go of its tester (its timers stop and its
  // link closes the handle, ending its run), so the view's station of the same machine number can
  // take it; they resume when the view closes.
  StationView* OpenStationView();
  StationView* StationViewWindow() const { return stationView_; }
  void SetStationSetup(HubSetup setup) { stationSetup_ = std::move(setup); }
  // Closes the station view, its open runs handed to the writer (a step of the stop order).
  void EndStationView();
  // Ends recording (the open run, the writer thread, the uploader); a line for the operator when
  // runs had to go to the fallback file. For tests; at exit the stop order takes the same steps.
  QString EndRecording();
  // The red alarm in the status line ("" when all is saved).
  QString RecordAlarmText() const;
  // Serial number 2 from the line server for the parameter panel (--line); set once after
  // construction. Called on the link thread; it asks the line's own thread (LineSerialDesk).
  void SetLineSerials(std::shared_ptr<LinkLineSerials> serials);
  // The line's state in the status line, whole ("" when there is nothing to say), and the reason
  // behind it in the server's own words (its tooltip shows both).
  QString LineStateText() const { return lineFull_; }
  QString LineStateDetail() const { return lineDetail_; }

  // The page of the grid's selected cell, always inside the table and the grid.
  int CurrentPageIndex() const;

  int MachineNumber() const { return MachineNumber_; }
  bool Disconnected() const { return !session_.Connected(); }
  CColorBar& Grid() { return grid_; }
  // The link, for tests that look at it while the link thread is idle (after WaitIdleForTest).
  hiddata_ex& Link() { return linkThread_->LinkWhileIdle(); }
  const LiveSession& Session() const { return session_; }
  // The status line under the controls, whole (the label shows it elided when it is too long, and
  // the whole text as its tooltip).
  QString StatusText() const;
  QTimer& Timer1() { return timer1_; }
  QTimer& Timer2() { return timer2_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  // The client area below the menu bar, parent of every control of the template.
  QWidget* Client() const { return client_; }

 signals:
  // Every result from the link once it is applied: ticks (found or lost, page 0's settings and
  // readings with their liveness) and user actions (the commands sent and their outcome).
  void sessionUpdated(const sondrix::SessionUpdate& update);

 private:
  void BuildMenu();
  void BuildSimulatorMenu(SimBackend& sim);
  void ConnectPanelButtons();
  // After a configuration was read: the grid's new size (current format), the current page sent.
  void FinishConfigLoad(const std::string& message, bool loaded, int cols, int rows, bool setGrid);
  // Sends `page` of the page table (copied now) to the tester on the link thread; the status line
  // shows the progress, then `done`, or `failed` with its %2 filled by the steps without answer.
  void RunPageWrite(int page, const QString& done, const QString& failed);
  // A parameter panel button on the link thread, against a copy of the panel's fields; the fields
  // the action changed are put back when it is done. The panel's buttons are disabled meanwhile.
  void RunPanelAction(int id);
  void SetPanelEnabled(bool enabled);
  // Where serial number 2 comes from: the line server, else the record file; null with neither.
  std::shared_ptr<SerialIssuer> SerialAuthority();
  // A unit's result: page 0, the grid, the title, the status line; then sessionUpdated.
  void ApplyUpdate(SessionUpdate& update);
  // Page 0's liveness onto every cell that shows it.
  void ShowPage0Liveness();
  // The production record's share of a unit's result: the run begins or ends with the search, a
  // run that begins has its identity read on the link thread, readings settle its verdict.
  void Record(const SessionUpdate& update);
  // Progress of the running action, from the link thread (queued).
  void PostProgress(const QString& action, const CommandSpec& command, int step, int steps);
  void ShowStatus(const QString& text);
  // The status line from the session's state.
  void UpdateStatus();
  void OnInitDialog();

  CColorBar grid_;
  QIcon icon_;
  LiveSession session_;
  std::unique_ptr<LinkThread> linkThread_;
  int actionsRunning_ = 0;
  QString progress_;  // what the running action is doing now ("" when none runs)
  QString statusFull_;
  std::int32_t MachineNumber_ = 0;
  QTimer timer1_;
  QTimer timer2_;
  QMenuBar* menuBar_ = nullptr;
  QWidget* client_ = nullptr;
  QLabel* status_ = nullptr;
  std::unique_ptr<DialogParamFields> paramFields_;
  Prompts* prompts_ = &DefaultPrompts();
  std::unique_ptr<StationRecorder> recorder_;
  std::unique_ptr<StopOrder> exitOrder_;  // made by Shutdown(); borrows this dialog and its recorder
  RecordsWindow* recordsWindow_ = nullptr;  // child window, made on first use
  // The station view while it is open (owned here, deleted when it closes) and what it is given.
  StationView* stationView_ = nullptr;
  HidBackend& backend_;
  ProtocolTrace* trace_;
  int timeoutMs_;
  HubSetup stationSetup_;
  bool stationViewAbandoned_ = false;
  QLabel* recordAlarm_ = nullptr;
  QLabel* lineState_ = nullptr;
  QString lineFull_;
  QString lineDetail_;
  int statusRoom_ = -1;  // the width the status line was last cut to
  std::shared_ptr<LinkLineSerials> lineSerials_;
  // The serial authority without a line server: the record file (made on first use).
  std::shared_ptr<station::RecordSerialIssuer> recordSerials_;
  // The parameter file last loaded or saved ("" none), local 8-bit path: with Auto Increase it keeps
  // serial number 2 for the next unit, as sondrix-cli keeps it.
  std::string paramFile_;
};

// The program's 16 × 16 icon (resource 128), drawn in code.
QIcon SondrixIcon();

}  // namespace sondrix

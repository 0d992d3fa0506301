#pragma once
// The main dialog (template 102): the channel grid, the parameter panel, the machine number and the
// menu; its two timers keep the title and the grid live. Owned by CSondrixApp; UI thread only.
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "CColorBar.h"
#include "Prompts.h"
#include "hiddata.h"

class QMenuBar;
class QLabel;

namespace sondrix {

class HidBackend;
class ParamPanel;
class RecordsWindow;
class StationRecorder;
class ProtocolTrace;
class SimBackend;
class DialogParamFields;

class CSondrixDlg : public QDialog {
  Q_OBJECT
 public:
  // `backend` (real or simulated) and `trace` (may be null) are borrowed and outlive the dialog.
  explicit CSondrixDlg(HidBackend& backend, ProtocolTrace* trace = nullptr, QWidget* parent = nullptr);
  ~CSondrixDlg() override;

  // Where file choosers and message boxes go (tests answer them); borrowed.
  void SetPrompts(Prompts* prompts) { prompts_ = prompts; }

  // The two timers' tick handlers; public so tests drive them without waiting.
  void OnTimer1Tick();  // 1000 ms: connection
  void OnTimer2Tick();  // 150 ms: live readings and grid refresh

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
  // Ends recording (the open run, the writer thread); a line for the operator when runs had to go
  // to the fallback file. Called at exit and by the destructor.
  QString EndRecording();
  // The red alarm in the status line ("" when all is saved).
  QString RecordAlarmText() const;

  // The page of the grid's selected cell, always inside the table and the grid.
  int CurrentPageIndex() const;

  int MachineNumber() const { return MachineNumber_; }
  bool Disconnected() const { return Disconnected_; }
  CColorBar& Grid() { return grid_; }
  hiddata_ex& Link() { return link_; }
  // The status line under the controls: what the title cannot say.
  QString StatusText() const;
  QTimer& Timer1() { return timer1_; }
  QTimer& Timer2() { return timer2_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  // The client area below the menu bar, parent of every control of the template.
  QWidget* Client() const { return client_; }

 private:
  void BuildMenu();
  void BuildSimulatorMenu(SimBackend& sim);
  void ConnectPanelButtons();
  // After a configuration was read: the grid's new size (current format), the current page sent.
  void FinishConfigLoad(const std::string& message, bool loaded, int cols, int rows, bool setGrid);
  void ShowStatus(const QString& text);
  // The connection state in words, after a tick.
  void UpdateStatus();
  void OnInitDialog();

  CColorBar grid_;
  QIcon icon_;
  bool Disconnected_ = true;
  hiddata_ex link_;
  std::int32_t MachineNumber_ = 0;
  QTimer timer1_;
  QTimer timer2_;
  QMenuBar* menuBar_ = nullptr;
  QWidget* client_ = nullptr;
  QLabel* status_ = nullptr;
  QString operationStatus_;  // the outcome of the last operator action, until the next one
  std::unique_ptr<DialogParamFields> paramFields_;
  std::unique_ptr<ParamPanel> paramPanel_;
  Prompts* prompts_ = &DefaultPrompts();
  std::unique_ptr<StationRecorder> recorder_;
  RecordsWindow* recordsWindow_ = nullptr;  // child window, made on first use
  QLabel* recordAlarm_ = nullptr;
};

// The program's 16 × 16 icon (resource 128), drawn in code.
QIcon SondrixIcon();

}  // namespace sondrix

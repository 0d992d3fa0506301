#pragma once
// The station view: one tile per tester with the settled verdict as one big word, the unit's code and
// serial number 2, the failing channels of a FAIL, and today's and this shift's counts and first-pass
// yield; one input line that keeps the focus for a barcode scanner (code + Enter). Its own top-level
// window, resizable, F11 for full screen; Esc takes back the last waiting scan and never closes it;
// Enter only scans. The testers' work is the StationHub's; this class draws and forwards.
//
// Ownership: made by the main dialog (menu 记录 → 工位视图…, or --station-view), which it borrows the
// backend, trace and recorder from; owns the hub and its timers. UI thread only.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "StationFloor.h"
#include "StationHub.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace sondrix {

class Prompts;

// A tile's colours: dark backgrounds with white text, light ones with black, each pair at a contrast
// of at least 7:1 (WCAG 2).
struct TileColours {
  QColor background;
  QColor text;
};
TileColours ColoursOf(station::TileWord word);
// The WCAG 2 contrast ratio of two colours (1..21).
double ContrastRatio(const QColor& a, const QColor& b);

// What one tile says.
struct TileContent {
  QString word;
  station::TileWord kind = station::TileWord::Ready;
  QString head;       // "#3  A123  SN2"
  QStringList lines;  // how long ago, failing channels, or why the unit has no verdict
  bool stale = false;  // an old verdict: greyed
};
// An old verdict's colours: grey, still at a contrast of at least 7:1.
TileColours StaleColours();
// The tiles' places: as square as the area allows, so the word can be large.
std::vector<QRect> TileRects(const QRect& area, int count);
// The fonts and places that fit `content` into `tile`: the word as large as the tile allows (at
// most 0.34 of its height), the other lines smaller; a line that is too long even at the smallest
// size is elided.
struct TileFit {
  QFont wordFont, headFont, lineFont;
  QRect wordRect, headRect, linesRect;
};
TileFit FitTile(const QRect& tile, const TileContent& content, const QFont& base);
void PaintTile(QPainter& painter, const QRect& tile, const TileContent& content, const QFont& base);

class StationTiles : public QWidget {
  Q_OBJECT
 public:
  explicit StationTiles(QWidget* parent = nullptr);
  void SetTiles(std::vector<TileContent> tiles);
  const std::vector<TileContent>& Tiles() const { return tiles_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TileContent> tiles_;
};

class StationView : public QWidget {
  Q_OBJECT
 public:
  StationView(HidBackend& backend, ProtocolTrace* trace, StationRecorder* recorder, HubSetup setup,
              Prompts& prompts, QWidget* parent = nullptr);
  ~StationView() override;

  StationHub& Hub() { return *hub_; }
  // The timers' handlers, public so tests drive them.
  void OnConnectionTick() { hub_->OnConnectionTick(); }
  void OnReadingTick() { hub_->OnReadingTick(); }
  // Stops the hub (see StationHub::Stop); false when a link thread was abandoned.
  bool StopHub() { return hub_->Stop(); }

  QLineEdit* ScanLine() const { return scan_; }
  QLabel* QueueLabel() const { return queue_; }
  QLabel* MessageLabel() const { return message_; }
  QLabel* CountsLabel() const { return counts_; }
  QComboBox* ModeBox() const { return mode_; }
  StationTiles* TilesWidget() const { return tiles_; }
  QTimer& ConnectionTimer() { return connectionTimer_; }
  QTimer& ReadingTimer() { return readingTimer_; }
  // Every text the view shows above and below the tiles, for the fit test.
  std::vector<QLabel*> Labels() const;

  // Redraws from the hub's state (also on each of its changes).
  void Refresh();

 signals:
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnScan();
  void OnModeChosen(int index);
  void CancelWaiting();
  // The label shows `text` cut to its width with "…" (the whole text in its tooltip).
  void SetFitted(QLabel* label, const QString& text);
  // The message line, about unit `code` ("" none) as it stands now: it goes once that unit moves on.
  void SetMessage(const QString& text, const std::string& code);

  std::unique_ptr<StationHub> hub_;
  Prompts& prompts_;
  QLineEdit* scan_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLabel* scanLabel_ = nullptr;
  QLabel* queue_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* counts_ = nullptr;
  StationTiles* tiles_ = nullptr;
  QTimer connectionTimer_;
  QTimer readingTimer_;
  std::string messageCode_;   // the unit the message line is about
  std::string messageState_;  // its state when the message was said
};

}  // namespace sondrix

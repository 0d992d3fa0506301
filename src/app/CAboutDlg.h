#pragma once
// The About box (template 100): name, version and the version history. One per opening; modal.
#include <QDialog>
#include <QString>

namespace sondrix {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // The history shown in edit 1068: an empty first line, then the versions newest first, each
  // entry after a CR LF.
  static QString BuildVersionHistory();
  const QString& VersionHistory() const { return VersionHistory_; }

 private:
  QString VersionHistory_;
};

}  // namespace sondrix

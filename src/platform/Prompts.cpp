#include "Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace sondrix {

QString IniFileFilter() { return QString::fromUtf8("配置文件(*.ini) (*.ini)"); }

QString Prompts::OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) {
  QFileDialog dlg(parent, QString(), QString(), filter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(defaultSuffix);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().front();
}

QString Prompts::SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix) {
  QFileDialog dlg(parent, QString(), QString(), filter);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  dlg.setDefaultSuffix(defaultSuffix);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  return dlg.selectedFiles().front();
}

void Prompts::Message(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption.isEmpty() ? QApplication::applicationName() : caption,
                  text, QMessageBox::Ok, parent);
  box.exec();
}

Prompts& DefaultPrompts() {
  static Prompts prompts;
  return prompts;
}

}  // namespace sondrix

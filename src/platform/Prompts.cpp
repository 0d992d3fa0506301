/*
 * Shows the program's modal file choosers, messages and yes/no questions. Opening and saving share
 * Choose, which starts in the folder of the last accepted file, so a choice made in one sets the
 * starting folder of the other. Each call returns only after the operator has closed the dialog.
 */
#include "Prompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace sondrix {

QString IniFileFilter() {
  return QCoreApplication::translate("Prompts", "配置文件(*.ini) (*.ini);;所有文件 (*)");
}

QString Prompts::OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                              const QString& title) {
  return Choose(parent, false, filter, defaultSuffix, title);
}

QString Prompts::SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                              const QString& title) {
  return Choose(parent, true, filter, defaultSuffix, title);
}

QString Prompts::Choose(QWidget* parent, bool save, const QString& filter, const QString& defaultSuffix,
                        const QString& title) {
  QFileDialog dlg(parent, title, lastFolder_, filter);
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dlg.setDefaultSuffix(defaultSuffix);
  // Cancelling returns an empty string and leaves the remembered folder as it was.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
  const QString path = dlg.selectedFiles().front();
  lastFolder_ = QFileInfo(path).absolutePath();
  return path;
}

void Prompts::Message(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption.isEmpty() ? QApplication::applicationName() : caption,
                  text, QMessageBox::Ok, parent);
  box.exec();
}

bool Prompts::Confirm(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Question, caption.isEmpty() ? QApplication::applicationName() : caption, text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  // Enter answers No by default, so a stray key press cannot confirm; only Yes returns true.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

Prompts& DefaultPrompts() {
  // Created on the first call and shared by all callers, who therefore also share the remembered
  // folder.
  static Prompts prompts;
  return prompts;
}

}  // namespace sondrix

#include "CSondrixApp.h"

#include <QApplication>
#include <QCommandLineParser>

#include "CSondrixDlg.h"

namespace sondrix {

int CSondrixApp::Run(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Sondrix"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.3"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Configuration and test tool for the 32-channel USB HID sensor tester"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);

  CSondrixDlg dialog;
  dialog.exec();
  return 0;
}

}  // namespace sondrix

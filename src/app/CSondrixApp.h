#pragma once
// The application: reads the command line, builds the main dialog and runs it modally; the program
// ends with the dialog.
class QApplication;
class QCoreApplication;

namespace sondrix {

class CSondrixApp {
 public:
  // Returns the process exit status (2 for a usage error).
  static int Run(QApplication& app);
  // Before the window system is needed: answers --help, --help-all and --version and ends the
  // process; returns when none of them was asked. `app` is a QCoreApplication that goes before the
  // QApplication is made.
  static void AnswerHelpOrVersion(QCoreApplication& app);
};

}  // namespace sondrix

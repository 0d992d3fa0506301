#pragma once
// The application: reads the command line, builds the main dialog and runs it modally; the program
// ends with the dialog.
#include <string_view>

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
  // Whether `word` is one of the program's options that take the next word as their value
  // ("--trace"), from the option table; asked before Qt starts, by the scan for --lang.
  static bool OptionTakesValue(std::string_view word);
};

}  // namespace sondrix

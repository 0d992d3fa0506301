#pragma once
// The application: reads the command line, builds the main dialog and runs it modally; the program
// ends with the dialog.
class QApplication;

namespace sondrix {

class CSondrixApp {
 public:
  // Returns the process exit status (2 for a usage error).
  static int Run(QApplication& app);
};

}  // namespace sondrix

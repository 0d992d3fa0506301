// sondrix: the desktop program.
#include <QApplication>

#include "CSondrixApp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return sondrix::CSondrixApp::Run(app);
}

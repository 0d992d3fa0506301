// sondrix: the desktop program.
#include <QApplication>
#include <QCoreApplication>

#include "CSondrixApp.h"
#include "Translations.h"

int main(int argc, char** argv) {
  // --lang is taken out before the toolkit and the option parser see the arguments; the option table
  // says which options take a value, so that value is never read as --lang.
  const auto translations =
      sondrix::StartLanguage("sondrix", argc, argv, &sondrix::CSondrixApp::OptionTakesValue,
                             sondrix::LangScan::AllWords, sondrix::Translations::QtTexts::With);
  if (!translations) return 2;
  // Help and version need no window system: answered before QApplication asks for a display.
  {
    QCoreApplication answers(argc, argv);
    translations->Install();
    sondrix::CSondrixApp::AnswerHelpOrVersion(answers);
  }
  QApplication app(argc, argv);
  translations->Install();
  return sondrix::CSondrixApp::Run(app);
}

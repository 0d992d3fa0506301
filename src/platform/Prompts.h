#pragma once
// What stands in for the platform's file choosers and message boxes. Dialogs ask through a Prompts
// object so tests can answer in their place. UI thread only.
#include <QString>

class QWidget;

namespace sondrix {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A file to open / to save ("" when the operator cancels). `filter` as Qt writes it, e.g.
  // "配置文件(*.ini) (*.ini)"; a typed name without an extension gets `defaultSuffix`. The save
  // chooser asks before overwriting an existing file.
  virtual QString OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix);
  virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix);
  // A message box with an OK button; an empty caption takes the application's name.
  virtual void Message(QWidget* parent, const QString& text, const QString& caption = QString());
};

// The real choosers and boxes.
Prompts& DefaultPrompts();

// The filter and default extension of the configuration and parameter file choosers.
QString IniFileFilter();
inline constexpr const char* kIniDefaultSuffix = "txt";

}  // namespace sondrix

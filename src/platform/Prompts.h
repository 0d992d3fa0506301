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
  // "配置文件(*.ini) (*.ini)"; a typed name without an extension gets `defaultSuffix`; `title`
  // says what the file is for. The save chooser asks before overwriting an existing file. The
  // choosers open in the folder of the file chosen last through this object (for the program's
  // own, the last one in this run).
  virtual QString OpenFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                               const QString& title = QString());
  virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& defaultSuffix,
                               const QString& title = QString());
  // A message box with an OK button; an empty caption takes the application's name.
  virtual void Message(QWidget* parent, const QString& text, const QString& caption = QString());
  // A question with Yes and No buttons, No the default: true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& text, const QString& caption = QString());

  // The folder the next chooser opens in ("" until a file was chosen).
  const QString& LastFolder() const { return lastFolder_; }

 private:
  QString Choose(QWidget* parent, bool save, const QString& filter, const QString& defaultSuffix,
                 const QString& title);

  QString lastFolder_;
};

// The real choosers and boxes.
Prompts& DefaultPrompts();

// The filter and default extension of the configuration and parameter file choosers: INI files,
// and every file (a parameter file saved under the default extension is a .txt).
QString IniFileFilter();
inline constexpr const char* kIniDefaultSuffix = "txt";

}  // namespace sondrix

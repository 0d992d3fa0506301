#pragma once
// The translators of one run of a program: its own texts in the chosen language (the catalogue built
// by lrelease from the .ts kept in the tree and embedded in the program) and, for the desktop program,
// Qt's own texts (dialog buttons, file choosers) from the system's Qt translations (Debian
// qt6-translations-l10n). Owned by main() and alive until the program ends; UI thread only.
#include <QString>
#include <QStringList>
#include <QTranslator>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "LanguageChoice.h"

namespace sondrix {

class Translations {
 public:
  enum class QtTexts { Without, With };

  // Loads the catalogues; nothing is installed yet (there may be no application).
  Translations(Language language, QtTexts qtTexts);
  ~Translations();
  Translations(const Translations&) = delete;
  Translations& operator=(const Translations&) = delete;

  Language language() const { return language_; }

  // Installs every catalogue that loaded into the running QCoreApplication; false without one. The
  // catalogues leave the application again when this object goes.
  bool Install();

  // A text of the program in the chosen language without an application (sondrix-cli draws no
  // window); the source text itself where the catalogue has none.
  QString Translate(const char* context, const char* source) const;

  // Makes `translate` of the Qt-free libraries (Tr.h) answer from this object until it goes. Call at
  // start-up, before other threads run.
  void HookQtFreeTexts();

  // Catalogues that should have loaded and did not, by file name, for a note to the operator.
  const QStringList& Missing() const { return missing_; }

 private:
  Language language_;
  std::unique_ptr<QTranslator> own_;  // the program's texts; none for Chinese, their source language
  std::unique_ptr<QTranslator> qt_;   // Qt's own texts; none for English, Qt's source language
  QStringList missing_;
};

// Start-up of either program, before its QCoreApplication exists: takes `--lang` out of argv (argc
// shrinks, the words after it move up), chooses the language from it or the locale, and loads the
// catalogues, and hooks the Qt-free libraries' texts to them. On a bad `--lang` it writes "<program>: <error>" to standard error and returns nothing:
// the program then ends with the usage status 2. A catalogue that is missing is named on standard error.
std::unique_ptr<Translations> StartLanguage(const char* program, int& argc, char** argv,
                                            std::initializer_list<std::string_view> optionsWithValue,
                                            LangScan scan, Translations::QtTexts qtTexts);
// The same where the program's option table says which options take a value.
std::unique_ptr<Translations> StartLanguage(const char* program, int& argc, char** argv,
                                            const OptionTakesValue& takesValue, LangScan scan,
                                            Translations::QtTexts qtTexts);

}  // namespace sondrix

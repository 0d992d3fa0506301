/*
 * Loads the catalogues for a chosen language and lets texts reach them by two routes.
 * StartLanguage takes the option out of argv, builds a Translations object and hooks it, so that
 * translate() leads to HookedText and on to Translate. Install is the separate route for Qt's own
 * lookup and needs a QCoreApplication first. The hook keeps a plain pointer to the object, so the
 * caller must hold the returned object for as long as texts are to be translated.
 */
#include "Translations.h"

#include "Tr.h"

#include <QCoreApplication>
#include <algorithm>
#include <QLibraryInfo>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace sondrix {

namespace {

// Where lrelease's output is embedded (see CMakeLists.txt).
constexpr char kOwnCatalogueDir[] = ":/i18n";

// The object the Qt-free libraries' texts are translated by; set before other threads start.
std::atomic<const Translations*> g_hooked{nullptr};

std::string HookedText(const char* context, const char* source) {
  // The destructor clears this pointer before it removes the hook; a call that finds null in
  // between answers with the source text.
  const Translations* t = g_hooked.load(std::memory_order_acquire);
  return t ? t->Translate(context, source).toStdString() : std::string(source);
}

}  // namespace

Translations::Translations(Language language, QtTexts qtTexts) : language_(language) {
  if (language == Language::English) {
    own_ = std::make_unique<QTranslator>();
    if (!own_->load(QStringLiteral("sondrix_en"), QString::fromLatin1(kOwnCatalogueDir))) {
      missing_ << QStringLiteral("sondrix_en.qm");
      // A translator that failed to load is dropped, so Translate falls back to the source and
      // Install passes over it.
      own_.reset();
    }
  }
  if (language == Language::Chinese && qtTexts == QtTexts::With) {
    qt_ = std::make_unique<QTranslator>();
    if (!qt_->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      missing_ << QStringLiteral("qtbase_zh_CN.qm");
      qt_.reset();
    }
  }
}

Translations::~Translations() {
  const Translations* self = this;
  // The exchange succeeds only while this object is the hooked one. If a later object has taken
  // over, its pointer and hook stay in place.
  if (g_hooked.compare_exchange_strong(self, nullptr)) SetTranslateHook(nullptr);
}

void Translations::HookQtFreeTexts() {
  // The object is stored before the hook, so HookedText has something to answer from once
  // translate can reach it.
  g_hooked.store(this, std::memory_order_release);
  SetTranslateHook(&HookedText);
}

bool Translations::Install() {
  if (QCoreApplication::instance() == nullptr) return false;
  bool ok = true;
  for (QTranslator* t : {own_.get(), qt_.get()}) {
    // The install call stands left of &&, so a failure with the first translator does not skip the
    // second.
    if (t != nullptr) ok = QCoreApplication::installTranslator(t) && ok;
  }
  return ok;
}

QString Translations::Translate(const char* context, const char* source) const {
  if (own_) {
    const QString text = own_->translate(context, source);
    // QTranslator returns an empty string for a text it does not have.
    if (!text.isEmpty()) return text;
  }
  return QString::fromUtf8(source);
}

std::unique_ptr<Translations> StartLanguage(const char* program, int& argc, char** argv,
                                            std::initializer_list<std::string_view> optionsWithValue,
                                            LangScan scan, Translations::QtTexts qtTexts) {
  return StartLanguage(
      program, argc, argv,
      [optionsWithValue](std::string_view w) {
        return std::find(optionsWithValue.begin(), optionsWithValue.end(), w) != optionsWithValue.end();
      },
      scan, qtTexts);
}

std::unique_ptr<Translations> StartLanguage(const char* program, int& argc, char** argv,
                                            const OptionTakesValue& takesValue, LangScan scan,
                                            Translations::QtTexts qtTexts) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const LangOption option = FindLangOption(words, takesValue, scan);
  // This return comes before argv and argc are changed and before any hook is set.
  if (!option.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program, option.error.c_str());
    return nullptr;
  }
  // Drop the words that carried --lang; argv[argc] stays the terminating null pointer.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // The indices in removed start at the word after the program name, hence i - 1. For {prog,
    // --lang, en, run} they are 0 and 1: run moves to argv[1], argv[2] becomes null and argc
    // becomes 2.
    if (std::find(option.removed.begin(), option.removed.end(), static_cast<std::size_t>(i - 1)) ==
        option.removed.end())
      argv[kept++] = argv[i];
  }
  argv[kept] = nullptr;
  argc = kept;

  auto translations = std::make_unique<Translations>(
      ChooseLanguage(option.language, [](const char* name) { return std::getenv(name); }), qtTexts);
  translations->HookQtFreeTexts();
  for (const QString& file : translations->Missing())
    std::fprintf(stderr, "%s: translations %s not found; texts stay untranslated\n", program,
                 file.toLocal8Bit().constData());
  return translations;
}

}  // namespace sondrix

#pragma once
// Texts of the Qt-free libraries in the chosen language. Those libraries build their messages as UTF-8
// std::string and cannot call Qt; the programs install a hook at start-up that asks Qt's translation
// system. Without a hook (unit tests, tools that never choose a language) every text is its source, the
// Chinese text exactly as written.
//
// Call `translate` with a literal context and a literal text: lupdate finds such calls and puts them in
// the catalogue. Texts with values carry %1 .. %9, filled by `Arg`, so a translation may reorder them.
#include <initializer_list>
#include <string>
#include <string_view>

namespace sondrix {

// The hook: the text for `sourceUtf8` in `context`, UTF-8; the source itself where there is none.
using TranslateHook = std::string (*)(const char* context, const char* sourceUtf8);

// Installs the hook (nullptr removes it). Set once at start-up, before any other thread runs; any
// thread may translate afterwards.
void SetTranslateHook(TranslateHook hook);

std::string translate(const char* context, const char* sourceUtf8);

// `text` with each %1 .. %9 replaced by the argument of that number; a marker without an argument, and
// any other "%", stays as it stands. Arguments are inserted as they are, never scanned for markers.
std::string Arg(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace sondrix

/*
 * Sends texts through an optional process-wide hook and fills numbered markers; the hook pointer
 * is the only shared state.
 */
#include "Tr.h"

#include <atomic>

namespace sondrix {

namespace {

std::atomic<TranslateHook> g_hook{nullptr};

}  // namespace

// Release pairs with the acquire in translate: a thread that sees the hook also sees what was
// written before it.
void SetTranslateHook(TranslateHook hook) { g_hook.store(hook, std::memory_order_release); }

std::string translate(const char* context, const char* sourceUtf8) {
  if (const TranslateHook hook = g_hook.load(std::memory_order_acquire)) return hook(context, sourceUtf8);
  return sourceUtf8;
}

std::string Arg(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A marker has one digit: with the argument "a", "%12 %2" becomes "a2 %2".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      const auto n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < args.size()) {
        out += *(args.begin() + n);
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace sondrix

// Linked into test programs whose expectations are the English messages: the program's English
// catalogue hooked for the whole test program, as `--lang en` does in main().
#include <gtest/gtest.h>

#include <memory>

#include "Translations.h"

namespace sondrix::test {
namespace {

class EnglishMessages : public ::testing::Environment {
 public:
  void SetUp() override {
    english_ = std::make_unique<Translations>(Language::English, Translations::QtTexts::Without);
    ASSERT_TRUE(english_->Missing().isEmpty());
    english_->HookQtFreeTexts();
  }
  void TearDown() override { english_.reset(); }  // unhooks itself

 private:
  std::unique_ptr<Translations> english_;
};

[[maybe_unused]] ::testing::Environment* const kEnglish = ::testing::AddGlobalTestEnvironment(new EnglishMessages);

}  // namespace
}  // namespace sondrix::test

#pragma once
// Fonts and images need a QGuiApplication: including this header gives the test program one, made
// before its first test and deleted after its last, on the offscreen platform unless one is set.
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace sondrix::test {

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "sondrix_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QGuiApplication* app_ = nullptr;
};

// One per program, whichever of its files include this header.
inline ::testing::Environment* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace sondrix::test

#pragma once
// The one QApplication of a Qt test program, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>

#include "ui/QtTranslations.h"

namespace qt_test {

class QtEnvironment : public ::testing::Environment {
 public:
  explicit QtEnvironment(const char* program) : name_(program) {}
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps argc and argv: they live as long as the environment.
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    vt::ui::InstallQtTranslations();  // as the program does
  }
  void TearDown() override { app_.reset(); }

 private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace qt_test

// The script engine needs an application object; no window is opened.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

namespace {

class TQtApp : public testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "mainwindow_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

const testing::Environment* const kQtApp = testing::AddGlobalTestEnvironment(new TQtApp);

}  // namespace

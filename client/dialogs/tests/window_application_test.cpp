// The application object of a process that only loads the library and
// calls one entry point: the entry point makes it for its call, after the
// own scheme is declared; a process that has one (zqweb) keeps its own.
// Each case runs in a process of its own, as the launchers do.
#include "client/dialogs/window_application.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/browser/own_scheme.h"

namespace sorvane::client {
namespace {

// What the application object's constructor found, seen from a routine it
// runs: its class and whether the own scheme was declared before it.
struct TSeenAtStart {
  int made = 0;
  std::string kind;
  bool scheme_declared = false;
};
TSeenAtStart seen;

void SeeStart() {
  ++seen.made;
  seen.kind = QCoreApplication::instance()->metaObject()->className();
  seen.scheme_declared = platform::browser::DeclaredOwnScheme().has_value();
}

class WindowApplication : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};

TEST_F(WindowApplication, AnEntryPointMakesTheApplicationAfterTheOwnSchemeForItsCall) {
#ifndef SORVANE_LIBRARY_PATH
  GTEST_SKIP() << "libsorvane.so is not part of this build";
#else
  void* library = dlopen(SORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // An entry point that shows windows and returns at once: a dialog the
  // library doesn't have.
  using TLaunch = int (*)(uint64_t, const char*, const char* const*, int);
  const auto launch = reinterpret_cast<TLaunch>(dlsym(library, "SorvaneLaunchDialog"));
  ASSERT_NE(launch, nullptr);
  const auto go_main = [launch] { return launch(0, "no-such-dialog", nullptr, 0) == -1 ? 0 : 1; };
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  qAddPreRoutine(SeeStart);
  EXPECT_EQ(go_main(), 0);
  EXPECT_EQ(seen.made, 1);
  EXPECT_EQ(seen.kind, "QApplication") << "an application with windows";
  EXPECT_TRUE(seen.scheme_declared) << "declared before the application";
  EXPECT_EQ(platform::browser::DeclaredOwnScheme(), platform::browser::TOwnScheme::Secure)
      << "a secure scheme";
  EXPECT_EQ(QCoreApplication::instance(), nullptr) << "it ends with the call";
  // The next call makes its own again, on the scheme already declared.
  EXPECT_EQ(go_main(), 0);
  EXPECT_EQ(seen.made, 2);
  EXPECT_TRUE(seen.scheme_declared);
#endif
}

TEST_F(WindowApplication, AHostsApplicationIsKept) {
  int argc = 1;
  char name[] = "window_application_test";
  char* argv[] = {name, nullptr};
  QApplication host(argc, argv);
  {
    const TWindowApplication windows;
    EXPECT_TRUE(windows.available());
    EXPECT_FALSE(windows.made());
  }
  EXPECT_EQ(QCoreApplication::instance(), &host);
}

// Without a display QApplication would end the process: no windows then.
TEST_F(WindowApplication, WithoutADisplayThereAreNoWindows) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  {
    const TWindowApplication windows;
    EXPECT_FALSE(windows.available());
    EXPECT_FALSE(windows.made());
  }
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(WindowApplication, AProcessWithoutWindowsGetsNone) {
  int argc = 1;
  char name[] = "window_application_test";
  char* argv[] = {name, nullptr};
  QCoreApplication plain(argc, argv);
  {
    const TWindowApplication windows;
    EXPECT_FALSE(windows.available());
    EXPECT_FALSE(windows.made());
  }
  EXPECT_EQ(QCoreApplication::instance(), &plain);
#ifdef SORVANE_LIBRARY_PATH
  // No window can be shown there: the library's dialogs answer that none ran.
  void* library = dlopen(SORVANE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using TLaunch = int (*)(uint64_t, const char*, const char* const*, int);
  const auto launch = reinterpret_cast<TLaunch>(dlsym(library, "SorvaneLaunchDialog"));
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch(0, "About", nullptr, 0), -1);
#endif
}

}  // namespace
}  // namespace sorvane::client

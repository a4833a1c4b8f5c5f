// zqweb: the small browser that hosts the browser-side library. It declares
// the library's own scheme, loads libsorvane.so from its program folder and
// attaches it, then opens a window on the address given as its argument.
//   zqweb [address]

#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/browser/browser_environment.h"
#include "platform/browser/browser_host_registry.h"
#include "platform/browser/browser_window.h"
#include "platform/browser/control_entry.h"
#include "platform/browser/guarded_application.h"
#include "platform/browser/host_library.h"
#include "platform/browser/own_scheme.h"
#include "platform/browser/quit_signals.h"
#include "platform/folders.h"
#include "platform/heap_settings.h"
#include "platform/program_usage.h"

namespace {

using namespace sorvane::platform;
using namespace sorvane::platform::browser;

// The lower-case file name of the running program.
std::string HostName() {
  std::string name = ExecutablePath();
  name = name.substr(name.rfind('/') + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name.empty() ? "zqweb" : name;
}

// The last argument that is no option; Qt and the engine took theirs.
QUrl StartAddress(const QStringList& arguments) {
  for (qsizetype i = arguments.size() - 1; i >= 1; --i)
    if (!arguments[i].startsWith('-')) return QUrl::fromUserInput(arguments[i]);
  return QUrl(QStringLiteral("about:blank"));
}

int Run(int argc, char** argv) {
  DeclareOwnScheme();
  QApplication::setOrganizationName(QStringLiteral("Varnholt"));
  QApplication::setApplicationName(QStringLiteral("zqweb"));
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The library's windows run in this loop: what escapes their events goes
  // to its crash report.
  TGuardedApplication app(argc, argv);

  const auto quit = WatchQuitSignals();
  // Every event loop ends, also that of a modal form or box that would
  // refuse a close (a save in progress): a stop asked for is a stop.
  if (quit)
    QObject::connect(quit.get(), &QSocketNotifier::activated, &app,
                     [] { QCoreApplication::exit(0); });

  TBrowserEnvironment environment(HostName(), "zqweb");
  const std::string library_path = ProgramFolder() + "/" + kLibraryFileName;
  std::string error;
  std::unique_ptr<THostLibrary> library =
      THostLibrary::Load(library_path, environment.registry(), &error);
  if (library)
    qInfo("zqweb: attached %s (%zu classes, %s handler %s)", library_path.c_str(),
          environment.registry().Factories().size(), kOwnScheme,
          environment.registry().SchemeHandler(kOwnScheme) ? "registered" : "missing");
  else
    qWarning("zqweb: running without the library: %s", error.c_str());

  auto window = std::make_unique<TBrowserWindow>(environment.profile(), &environment.registry());
  TBrowserView* first = window->AddTab();
  window->show();
  std::unique_ptr<QObject> control;
  if (QApplication::arguments().contains(QStringLiteral("--control")))
    control = StartControl(*window, library.get());
  // The first page loads once its tab's requests pass the session.
  if (environment.Intercepting() && !environment.WaitForTabs(1, std::chrono::seconds(10)))
    qWarning("zqweb: the first tab was not attached in time");
  first->load(StartAddress(QApplication::arguments()));
  const int result = app.exec();
  // What the tabs made from the library's factories goes before the
  // library, and so do the scheme requests its handler still works on.
  control.reset();
  window.reset();
  environment.StopSchemeRequests();
  library.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's own options have one dash and are Qt's to read; the engine's
  // follow "--webEngineArgs".
  TProgramSwitches switches;
  switches.known = {"--control"};
  switches.rest = "--webEngineArgs";
  switches.single_dash = false;
  const int answer = AnswerUsage(
      argc, argv, "zqweb",
      "zqweb [--control] [address]\n"
      "The browser that hosts the library, opened on the address (about:blank without one).\n"
      "  --control  reads control commands, one a line, on its input",
      switches);
  if (answer >= 0) return answer;
  // The installed program has no driver to hand the switch to.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--control" && !ControlBuiltIn()) return 2;
  KeepFreedMemory();
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    fprintf(stderr, "zqweb: %s\n", error.what());
  } catch (...) {
    fprintf(stderr, "zqweb: unexpected failure\n");
  }
  return 1;
}

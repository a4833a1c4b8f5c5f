// The library's plain entry points, and the start-up and end that run when
// the library is loaded and unloaded. Built into libsorvane.so only.
#include <QEventLoop>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/browser/browser_list.h"
#include "client/browser/own_browsers.h"
#include "client/browser/toolbar_band.h"
#include "client/capture/forms/paste_dialog.h"
#include "client/capture/forms/progress_form.h"
#include "client/capture/forms/save_dlg.h"
#include "client/capture/host_progress.h"
#include "client/capture/paste_worker.h"
#include "client/capture/save_dialog.h"
#include "client/core/browser_helpers.h"
#include "client/core/host_info.h"
#include "client/core/library_startup.h"
#include "client/core/mailer.h"
#include "client/dialogs/bar_customize_dlg.h"
#include "client/dialogs/copy_move_dlg.h"
#include "client/dialogs/data_dialog_launchers.h"
#include "client/dialogs/dialog_launchers.h"
#include "client/dialogs/long_task_dialogs.h"
#include "client/dialogs/menu_popup.h"
#include "client/dialogs/message_form.h"
#include "client/dialogs/options_dlg.h"
#include "client/dialogs/owner_windows.h"
#include "client/dialogs/print_conf_dlg.h"
#include "client/dialogs/props_launchers.h"
#include "client/dialogs/window_application.h"
#include "client/dialogs/window_launchers.h"
#include "client/mainwindow/driver_entry.h"
#include "client/mainwindow/editor_form.h"
#include "client/mainwindow/loader_command.h"
#include "client/mainwindow/main_window.h"
#include "client/mainwindow/print_form.h"
#include "client/mainwindow/script_host.h"
#include "client/mainwindow/url_save_form.h"
#include "common/app_settings.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/browser/host_registry.h"
#include "platform/spawn.h"

#define SORVANE_C_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace sorvane;
using namespace sorvane::client;

// The process's arguments after the program.
std::vector<std::string> Parameters() {
  const std::vector<std::string> arguments = [] {
    std::vector<std::string> list;
    FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (!file) return list;
    std::string current;
    for (int ch = std::fgetc(file); ch != EOF; ch = std::fgetc(file)) {
      if (ch == 0) {
        list.push_back(current);
        current.clear();
      } else {
        current += static_cast<char>(ch);
      }
    }
    std::fclose(file);
    return list;
  }();
  if (arguments.size() < 2) return {};
  return std::vector<std::string>(arguments.begin() + 1, arguments.end());
}

// The address the main window opens first: the command line's first
// argument that is no option; empty for the remembered or home page.
QString StartAddress() {
  for (const std::string& parameter : Parameters())
    if (!parameter.empty() && parameter[0] != '-') return QString::fromStdString(parameter);
  return {};
}

// Whether the command line asks for the window's driver.
bool ControlAsked() {
  const std::vector<std::string> parameters = Parameters();
  return std::find(parameters.begin(), parameters.end(), "--control") != parameters.end();
}

// Shows the main window and returns once it has closed.
void RunMainWindow(const QString& start) {
  TZQUIMain window(start);
  // The main window owns the dialogs of this thread.
  SetThreadMainWindow(OwnerHandleOf(&window));
  std::unique_ptr<QObject> control;
  if (ControlAsked()) control = StartMainControl(window);
  QEventLoop loop;
  QObject::connect(&window, &TZQUIMain::closed, &loop, &QEventLoop::quit);
  // A stop signal closes the window as its close box does and ends every
  // event loop (TWindowApplication).
  window.show();
  loop.exec();
}

// Argument 1 of the process, lower case; empty when there is none.
std::string FirstArgument() {
  const std::vector<std::string> parameters = Parameters();
  return parameters.empty() ? std::string() : AsciiLower(parameters[0]);
}

// The splitter's view of the process's command line.
sorvane::mainwindow::TCmdPars CommandLine() {
  return sorvane::mainwindow::TCmdPars(Host().HostExeName, Parameters());
}

// A window of the library's own that shows pages: it needs a display and
// the process's browser environment.
template <typename Run>
void RunBrowserWindow(const TWindowApplication& windows, Run run) {
  if (!windows.available()) return;
  const TOwnBrowsers browsers;
  if (!browsers.available()) return;
  run();
}

// The layout of the editor's bars, kept under this key as one value per
// bar (the names on it), is dropped for the design one when a bar's value
// is missing or empty: the editor stores both at once.
void RepairEditorBars() {
  constexpr std::u16string_view kBars = u"Software\\Varnholt\\Sorvane\\ED\\bars";
  if (RegReadStr(HKEY_CURRENT_USER, kBars, u"Standard", u"").empty() ||
      RegReadStr(HKEY_CURRENT_USER, kBars, u"Formatting", u"").empty()) {
    RegDeleteKeyTree(HKEY_CURRENT_USER, kBars);
  }
}

// Loading and unloading the library. The save works show the library's
// own progress forms.
struct TLibraryLifetime {
  TLibraryLifetime() {
    capture::SetLibraryProgressWindows(&capture::forms::FormProgressWindows);
    capture::SetSaveDialogRunner(&capture::forms::RunSaveDlg);
    capture::forms::InstallPasteDialog();
    client::scripts::InstallScriptHost();
    LibraryStartUp();
    // The questions the core asks reach the user through the library's own
    // message form, and the toolkit's dialogs can be opened by name.
    InstallLibraryDialogs();
    RegisterDialogWindowLaunchers();
    RegisterOptionsDlgLaunchers();
    RegisterDataDialogLaunchers();
    RegisterPropsDialogLaunchers();
    RegisterLongTaskLaunchers();
    RegisterCopyMoveFolderPicker();
    RegisterPrintConfLauncher();
    RegisterMenuWindows();
    SetToolbarCustomizer(&CustomizeBandToolbar);
  }
  ~TLibraryLifetime() {
    LibraryShutDown();
    SetToolbarCustomizer(nullptr);
    capture::SetSaveDialogRunner(nullptr);
    capture::SetLibraryProgressWindows(nullptr);
    capture::SetPasteDialog(nullptr);
  }
} lifetime;

}  // namespace

SORVANE_C_EXPORT int GetSaveURL() {
  try {
    const std::string argument = FirstArgument();
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return 0;
    // The installed library has no driver to hand the switch to.
    if (ControlAsked() && !DriversBuiltIn("zqls")) return 2;
    const TWindowApplication windows;
    switch (argument[1]) {
      case 'd':
      case 'i':
      case 'r':
        RunBrowserWindow(windows, [] { RunURLSaveForm(CommandLine(), StartLoaderControl); });
        break;
      case 'p':
        RunBrowserWindow(windows, [] { RunPrintForm(CommandLine()); });
        break;
      case 'e':
      case 'm':
        RunMailCommand(Parameters());
        break;
      default:
        break;
    }
  } catch (...) {
    LogException("e222");
  }
  return 0;
}

SORVANE_C_EXPORT int StartIE() {
  try {
    SetAppSetBool(TAppSets::kShowIEBand, true);
    // The browser is started only when the switch was written.
    if (!GetAppSetBool(TAppSets::kShowIEBand)) return 0;
    std::string browser = Host().LibraryFolder + "zqweb";
    if (platform::FindProgramOnPath(browser).empty()) browser = "zqweb";
    platform::StartProgram(browser, {"qdzq://show/doc/index.html"});
  } catch (...) {
  }
  return 0;
}

SORVANE_C_EXPORT int EditItem() {
  try {
    if (ControlAsked() && !DriversBuiltIn("zqed")) return 2;
    const TWindowApplication windows;
    RepairEditorBars();
    RunBrowserWindow(windows, [] { RunEditorForm(CommandLine(), StartEditorControl); });
  } catch (...) {
  }
  return 0;
}

SORVANE_C_EXPORT int GoMain() {
  try {
    // The installed library has no driver to hand the switch to.
    if (ControlAsked() && !DriversBuiltIn("sorvane")) return 2;
    const TWindowApplication windows;
    if (!windows.available()) {
      std::fprintf(stderr, "sorvane: no display to show the window on\n");
      return 0;
    }
    const TOwnBrowsers browsers;
    if (!browsers.available()) return 0;
    RunMainWindow(StartAddress());
  } catch (...) {
    LogException("e224");
  }
  return 0;
}

SORVANE_C_EXPORT int SorvaneAttachHost(sorvane::platform::browser::THostRegistry* host) {
  try {
    return AttachHost(host);
  } catch (...) {
    LogException("e225");
    return -1;
  }
}

SORVANE_C_EXPORT void SorvaneDetachHost() {
  try {
    DetachHost();
  } catch (...) {
    LogException("e225");
  }
}

// A dialog opened by name on the connection of the tab's helper (none when
// the tab has no helper): what zqweb --control's "dialog" command calls.
SORVANE_C_EXPORT int SorvaneLaunchDialog(uint64_t tab, const char* name, const char* const* args,
                                         int count) {
  try {
    const TWindowApplication windows;
    if (name == nullptr || !windows.available()) return -1;
    std::vector<std::string> list;
    for (int i = 0; i < count && args != nullptr; ++i) list.emplace_back(args[i] ? args[i] : "");
    return LaunchDialog(name, Browsers().ConnOfTab(tab), list);
  } catch (...) {
    LogException("e226");
    return -1;
  }
}

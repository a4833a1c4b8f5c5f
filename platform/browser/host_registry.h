// The seam between a host browser program (zqweb, the stand-alone main
// window) and the browser-side library libsorvane.so. The library cannot
// register classes with the system the way the browser it was designed for
// expects, so it hands the host its objects through this interface instead:
// the class factories of its bands, bars, button, helper object and
// context-menu entries, and the handler of its own URL scheme. Qt-free, so
// both sides (and headless tests) can include it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/band_face.h"
#include "platform/browser/browser_tab.h"

class QWidget;

namespace sorvane::platform::browser {

// What a factory makes, so the host knows where to put it.
enum class THostObjectKind {
  HelperObject,    // one per tab, follows its navigation
  ToolbarBand,     // in the tool area
  ExplorerBar,     // in the left dock
  HorizontalBand,  // in the bottom dock
  CommandButton,   // on the host's tool bar
  ContextMenu,     // entries of the page's context menu
  Other,           // created on request by class id only
};

// A command button is shown when a key below this one (under
// HKEY_LOCAL_MACHINE) names its class id in "ClsidExtension", its "CLSID"
// is the kind of button that runs an object, "Default Visible" is "Yes" and
// "ButtonText" gives its text: the keys the designed browser read.
inline constexpr char16_t kExtensionsKey[] = u"Software\\Microsoft\\Internet Explorer\\Extensions";
inline constexpr char16_t kRunObjectButton[] = u"{1FBA04EE-3024-11D2-8F1F-0000F87ABD16}";

// What the page's context menu was opened on.
struct TContextTarget {
  std::string selection;  // the selected text, empty when none
  std::string image_src;  // the address of the IMG clicked on, empty when none
  std::string link;       // the address of the link clicked on, empty when none
  int x = -1, y = -1;     // where the click was, in the page view's pixels
};

// One entry the library adds to the page's context menu.
struct TContextMenuEntry {
  int id = 0;
  std::u16string text;  // "&" marks the access key
  bool enabled = true;
};

// The context-menu entries of a ContextMenu object. The host makes the
// object when the menu opens (sited on the tab), asks its entries, calls
// Execute for the one chosen, and unsites it when the menu has gone. Page
// scripts never reach it.
class TContextMenuFace {
 public:
  virtual ~TContextMenuFace() = default;
  virtual std::vector<TContextMenuEntry> Entries(const TContextTarget& target) = 0;
  virtual void Execute(int id, const TContextTarget& target) = 0;
};

// A command button's object. The host makes it when its button is
// pressed, sites it on the current tab, calls Exec, and unsites and frees
// it afterwards; a second press makes another. The designed browser also
// asked whether the button was enabled, which it always was: the host
// shows it enabled.
class TCommandFace {
 public:
  virtual ~TCommandFace() = default;
  virtual void Exec() = 0;
};

// An object a factory made. The host keeps it for as long as the place it
// was made for (a tab, the window) lives: it hands the object its tab with
// SetSite once made, and SetSite(nullptr) before the tab goes.
class THostObject {
 public:
  virtual ~THostObject() = default;
  virtual void SetSite(TBrowserTab* tab) { (void)tab; }
  // A band's face, for the host to show; null for objects without one.
  virtual TBandFace* Band() { return nullptr; }
  // The entries of a context-menu object; null for other objects.
  virtual TContextMenuFace* ContextMenu() { return nullptr; }
  // What a command button runs; null for other objects.
  virtual TCommandFace* Command() { return nullptr; }
  // An explorer bar's or horizontal band's window for the host's dock,
  // made on the first call; null for other objects. The host shows it in
  // its dock and tells Show when the dock is shown or hidden.
  virtual QWidget* Window() { return nullptr; }
  virtual void Show(bool show) { (void)show; }
};

// One class the library offers the host: its class id in the registry form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the description the registry
// keys carry, and the function that makes an instance.
struct TClassFactory {
  std::string clsid;
  std::u16string description;
  THostObjectKind kind = THostObjectKind::Other;
  std::function<std::unique_ptr<THostObject>()> create;
};

// One request for an address of a registered scheme, as the host's engine
// gives it.
struct TSchemeRequest {
  std::string url;     // the whole address, UTF-8
  std::string method;  // "GET", ...
  std::string range;   // the Range header, empty when none
};

// The answer to a scheme request. An empty mime with no body and no
// redirect means "not found".
struct TSchemeReply {
  std::string mime;
  std::string body;
  std::string redirect;  // when set, the engine loads this address instead
  bool failed = false;   // true: the request fails (the engine shows an error)
};

// The handler of one URL scheme. Called on the host's thread; it must
// answer without waiting on that thread.
class TSchemeHandler {
 public:
  virtual ~TSchemeHandler() = default;
  virtual TSchemeReply Handle(const TSchemeRequest& request) = 0;
};

// What the host offers. The library calls these while it attaches
// (SorvaneAttachHost), on the host's main thread.
class THostRegistry {
 public:
  virtual ~THostRegistry() = default;

  // The executable's file name as the host wants the library to see it
  // (lower case), e.g. "zqweb".
  virtual std::string HostName() const = 0;

  // Offers a class. A second factory with the same class id replaces the
  // first.
  virtual void RegisterClassFactory(TClassFactory factory) = 0;

  // Installs the handler of a scheme ("qdzq", without the colon). The
  // scheme itself was declared by the host before its engine started.
  // False when the host cannot serve that scheme.
  virtual bool RegisterSchemeHandler(const std::string& scheme,
                                     std::shared_ptr<TSchemeHandler> handler) = 0;

  // Removes what the library registered, before it is unloaded.
  virtual void UnregisterAll() = 0;
};

// Runs the task on the host's main thread soon; callable from any thread,
// the way work of another thread is handed over. Dropped while the host has
// no browser environment (before it, after it ended): the task owns what
// it touches and may never run. Defined with the environment.
void PostToHostThread(std::function<void()> task);

}  // namespace sorvane::platform::browser

// The library's export that a host calls once after loading it:
//   extern "C" int SorvaneAttachHost(sorvane::platform::browser::THostRegistry* host);
// 0 on success. The library keeps the pointer until SorvaneDetachHost().
//   extern "C" void SorvaneDetachHost();

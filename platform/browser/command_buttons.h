// The command buttons of zqweb's navigation tool bar: which of the
// library's button classes the registry shows, with what text, and what
// pressing one does. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/browser/browser_host_registry.h"
#include "platform/browser/browser_tab.h"
#include "platform/registry_store.h"

namespace sorvane::platform::browser {

struct TCommandButton {
  std::string clsid;           // the factory's class id
  std::u16string button_text;  // "ButtonText": on the tool bar
  std::u16string menu_text;    // "MenuText": in menus, "&" marks the access key
  std::u16string status_text;  // "MenuStatusBar"
};

// One button for each CommandButton factory of the registry that a key
// below kExtensionsKey shows (see host_registry.h); the first such key, in
// key order, gives its texts. In the order of the factories.
std::vector<TCommandButton> CommandButtons(const TBrowserHostRegistry& registry,
                                           const RegistryStore& store);

// One press of the factory's button on the tab: makes the object, sites
// it, runs it, and unsites and frees it. Whatever the library throws is
// logged and goes no further; an object that could not be sited is not
// run.
void PressCommandButton(const TClassFactory& factory, TBrowserTab& tab);

}  // namespace sorvane::platform::browser

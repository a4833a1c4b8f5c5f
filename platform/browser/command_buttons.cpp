#include "platform/browser/command_buttons.h"

#include <QtGlobal>
#include <exception>
#include <memory>

namespace sorvane::platform::browser {

namespace {

// A key below kExtensionsKey, as far as a command button needs it.
struct TExtensionKey {
  std::u16string clsid_extension, kind, visible;
  TCommandButton button;
};

std::u16string Text(const RegistryStore& store, const std::u16string& key, const char16_t* name) {
  std::u16string text;
  store.ReadString(RegistryHive::kLocalMachine, key, name, &text);
  return text;
}

std::vector<TExtensionKey> ShownButtonKeys(const RegistryStore& store) {
  std::vector<std::u16string> names;
  store.ListSubKeys(RegistryHive::kLocalMachine, kExtensionsKey, &names);
  std::vector<TExtensionKey> shown;
  for (const std::u16string& name : names) {
    const std::u16string key = std::u16string(kExtensionsKey) + u"\\" + name;
    TExtensionKey entry;
    entry.clsid_extension = Text(store, key, u"ClsidExtension");
    entry.kind = Text(store, key, u"CLSID");
    entry.visible = Text(store, key, u"Default Visible");
    entry.button.button_text = Text(store, key, u"ButtonText");
    entry.button.menu_text = Text(store, key, u"MenuText");
    entry.button.status_text = Text(store, key, u"MenuStatusBar");
    // Other kinds of button start a program, a script or an explorer bar.
    if (CompareRegistryNames(entry.kind, kRunObjectButton) != 0) continue;
    if (CompareRegistryNames(entry.visible, u"Yes") != 0) continue;
    // A button without text could not be seen on a tool bar of texts.
    if (entry.button.button_text.empty()) continue;
    shown.push_back(std::move(entry));
  }
  return shown;
}

// Class ids are ASCII.
std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// Exceptions of the library end here; false when one came.
template <typename F>
bool Guarded(const char* what, F&& call) {
  try {
    call();
    return true;
  } catch (const std::exception& error) {
    qWarning("zqweb: %s failed: %s", what, error.what());
  } catch (...) {
    qWarning("zqweb: %s failed", what);
  }
  return false;
}

}  // namespace

std::vector<TCommandButton> CommandButtons(const TBrowserHostRegistry& registry,
                                           const RegistryStore& store) {
  const std::vector<TExtensionKey> keys = ShownButtonKeys(store);
  std::vector<TCommandButton> buttons;
  for (const TClassFactory* factory : registry.Factories()) {
    if (factory->kind != THostObjectKind::CommandButton) continue;
    const std::u16string clsid = Wide(factory->clsid);
    for (const TExtensionKey& key : keys) {
      if (CompareRegistryNames(key.clsid_extension, clsid) != 0) continue;
      buttons.push_back(key.button);
      buttons.back().clsid = factory->clsid;
      break;
    }
  }
  return buttons;
}

void PressCommandButton(const TClassFactory& factory, TBrowserTab& tab) {
  if (!factory.create) return;
  std::unique_ptr<THostObject> object;
  Guarded("making a command button", [&] { object = factory.create(); });
  if (!object) return;
  if (Guarded("siting a command button", [&] { object->SetSite(&tab); })) {
    Guarded("a command button", [&] {
      if (TCommandFace* command = object->Command()) command->Exec();
    });
  }
  // Unsited even when siting failed half-way: it may have joined the tab.
  Guarded("unsiting a command button", [&] { object->SetSite(nullptr); });
}

}  // namespace sorvane::platform::browser

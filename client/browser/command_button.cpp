/*
 * Puts a toolbar button object into its tab's connection while it is sited there, and writes the
 * registry keys that describe the button. SetSite looks the connection up and lets Attach register
 * the object as a client; a null site or the destructor takes it out again. Exec only forwards to
 * Execute, which needs the connection that SetSite found. Exceptions in siting, saving and
 * destruction end in the log.
 */
#include "client/browser/command_button.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "client/browser/browser_helper.h"
#include "client/core/conn_impl.h"
#include "common/integrity_level.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "common/system_functions.h"

namespace sorvane::client {

namespace {

// The button's own key below the extensions key.
constexpr char16_t kSaveButtonKey[] = u"{609113B2-2B19-48AD-B478-90BC4674ABCB}";
constexpr char16_t kSaveButtonText[] = u"Save with QD Sorvane";

// Writes the values into the key; skipped when the key can't be written.
void WriteKey(TRegRoot root, const std::u16string& path,
              std::initializer_list<std::pair<const char16_t*, std::u16string>> values) {
  TRegKey key;
  if (!RegOpenKeyStr(root, path, true, key, TRegAccess::kWrite)) return;
  for (const auto& [name, text] : values) RegPutStr(key, name, text);
  RegCloseKeyHandle(key);
}

}  // namespace

TIEBtn::~TIEBtn() {
  try {
    if (conn) conn->ConnClients->RemoveClient(this);
  } catch (...) {
    LogException("e227");
  }
}

void TIEBtn::SetSite(platform::browser::TBrowserTab* tab) {
  try {
    if (tab == nullptr) {
      if (conn) {
        TConn* leaving = conn;
        // Cleared before the removal, so that the destructor doesn't remove the client again if
        // this call throws.
        conn = nullptr;
        leaving->ConnClients->RemoveClient(this);
      }
      return;
    }
    // A new tab without a null site in between changes nothing: the button stays with its first
    // connection.
    if (conn) return;
    conn = CheckConn(BrowserOfTab(*tab), 0, 0);
    if (conn) Attach();
  } catch (...) {
    LogException("e227");
  }
}

void TIEBtn::Exec() {
  Execute();
}

void TIESaveBtn::Attach() {
  conn->ConnClients->AddClient(this);
}

void TIESaveBtn::Execute() {
  try {
    if (conn && conn->SaveFace) conn->SaveFace->SaveAs(sdDefSave, true);
  } catch (...) {
    LogException("e227");
  }
}

void RegisterSaveButton() {
  const std::u16string clsid = Utf8ToWide(kSaveButtonClsid);
  const std::u16string icon = SystemInfo().ModuleFolder + kBrowserLibraryName + u",2";
  WriteKey(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid, {{u"", kSaveButtonText}});
  WriteKey(HKEY_CLASSES_ROOT, u"CLSID\\" + clsid + u"\\InProcServer32",
           {{u"ThreadingModel", u"Apartment"}});
  // ClsidExtension must name the class key written above, while the button's own key is a
  // different id. The three writes are independent, so one that fails doesn't stop the others.
  WriteKey(HKEY_LOCAL_MACHINE,
           std::u16string(platform::browser::kExtensionsKey) + u"\\" + kSaveButtonKey,
           {{u"Default Visible", u"Yes"},
            {u"ButtonText", kSaveButtonText},
            {u"HotIcon", icon},
            {u"Icon", icon},
            {u"CLSID", platform::browser::kRunObjectButton},
            {u"ClsidExtension", clsid},
            {u"MenuText", u"&Save with Varnholt Sorvane"},
            {u"MenuStatusBar", u"Save Page to the Default Folder"}});
}

}  // namespace sorvane::client

// The small parts of a connection: the option cache and the user-script
// lists, the clipboard and environment utilities, the browser-window part
// that binds the connection to its tab; and the parts whose windows come
// with the item operations and savers, here as far as the rest of the
// connection needs them.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "client/core/conn.h"

namespace sorvane::client {

// The script host, when the library has one: runs one button script.
using TButtonScriptRunner = void (*)(TConn& conn, const TScriptData& script);
void SetButtonScriptRunner(TButtonScriptRunner runner);
// The script host's load run for the loaded document of a tab's frame:
// auto_save goes in and comes back as the scripts left it; navigate gets
// the address a script asked for (main documents only).
using TLoadScriptsRunner = void (*)(TConn& conn, const platform::browser::TFrameRef& frame,
                                    bool main, bool& auto_save, std::u16string& navigate);
void SetLoadScriptsRunner(TLoadScriptsRunner runner);
// Runs the load scripts when a script host is installed.
void RunLoadScripts(TConn& conn, const platform::browser::TFrameRef& frame, bool main,
                    bool& auto_save, std::u16string& navigate);
// Whether a script host is installed (the start-up's script-engine flag).
bool HasScriptHost();

class TConnDataImpl : public TConnData {
 public:
  TIconsHolder* ilIcons() override;
  void Init(TConn& conn) override;
  void ReadOptions() override;
  void ReadScriptsList() override;
  void CloneScriptsListBtn() override;
  void ChangeAuto() override;

 private:
  TConn* conn = nullptr;
};

class TConnUtilsImpl : public TConnUtils {
 public:
  void Init(TConn& conn) override;
  // The word processor that pages are sent into (LibreOffice Writer on
  // $PATH), looked for once per connection.
  bool IsMSWordInstalled() override;
  void ServerNotWork() override;
  std::u16string GetClipAsText() override;
  std::string GetClipAsHTML() override;
  bool IsURLInClip() override;
  bool IsTextInClip() override;
  bool IsClipboardFormat(TClipboardFormat format) override;
  bool IsSaveWithoutScripts(std::u16string_view url) override;
  // Runs a button script through the script host; nothing without one.
  void GoScript(const TScriptData& ScriptData) override;

 private:
  TConn* conn = nullptr;
  // Lower-case hosts, built on first use.
  std::unique_ptr<std::set<std::u16string>> WOSSites;
  std::optional<bool> WordProcessor;
};

class TConnIEImpl : public TConnIE {
 public:
  TConnIEImpl(TConn& conn, TBrowserRef ie);
  // Lets the tab's entry go, so that nothing points at the freed
  // connection.
  ~TConnIEImpl() override;
  platform::WindowHandle phwnd() override;
  void set_phwnd(platform::WindowHandle wnd) override;
  void Init() override;
  void ChangeActiveTab(TBrowserRef ie) override;
  void ClearIE(std::u16string_view surl) override;
  void QuitIt() override;
  bool GetViewedItem(int32_t& CatId, TItemId& ItemId, bool& aIsCat) override;
  void SetNewUrl(std::u16string_view url) override;
  void ViewItem(const TItemId& ItemId, const TItemData& original, const TItemData& showed,
                std::u16string_view QdzqUrl, std::u16string_view KeyWords, bool founded,
                bool SaveDialog) override;
  std::unique_ptr<TItemData> CurItemData() override;
  void SetPrintData(std::u16string_view url, std::string data) override;
  void BHOOn() override;
  TBrowserData* bro() const { return bro_; }

 private:
  TConn& conn;
  platform::WindowHandle FPHwnd = 0;
  // The list owns it.
  TBrowserData* bro_ = nullptr;
};

}  // namespace sorvane::client

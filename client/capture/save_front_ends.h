// The save front-ends: every save a user or a program starts inside the
// library enters here. Each operation builds one job and runs it in the
// library's progress form, through the save-as worker (the base check, the
// selection question, the Save dialog's place, the saved-in notice), or
// silently (auto-save and user scripts).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/capture/item_to_save.h"
#include "client/capture/live_page.h"
#include "client/capture/save_progress.h"
#include "client/core/conn.h"
#include "common/app_settings.h"
#include "common/server_state.h"

namespace sorvane::capture {

class TProgressWindows;

// The page saver as the progress forms run it.
class TSaverRunner : public TPageSaveRunner {
 public:
  bool Go(TVoduvirItem& job, const TCallbacks& callbacks) override;
};

// The job in the library's progress form with the page saver; true when the
// server confirmed it (or, for the Save dialog's preview, when it was taken).
// windows: the library's when null.
bool RunSaveItem(client::TConn& conn, TVoduvirItem& job, TProgressWindows* windows = nullptr);
// The page saver with no form, then the hand-over: auto-save and scripts.
// True when the server announced the save (an automatic one: when it could
// be reached); otherwise the user is warned and the log says why.
bool RunSilentSave(client::TConn& conn, TVoduvirItem& job);

// A save that went nowhere: a warning over the tab's window through the
// connection's message box, and the reason in the log.
void TellNotSaved(client::TConn& conn, const std::u16string& text, std::string_view why);

// An address auto-save may store: http or https, not this machine by
// name or address, and not on the server's black list.
bool IsAutoSaveCandidate(std::u16string_view address, client::TSrvConn* server);

// The file a page goes to when it is saved to disk without the dialog:
// a free name in dir made from the title, the whole path kept within the
// old path limit of 258 characters.
std::u16string ExportFileName(client::TSrvConn& server, std::u16string dir,
                              std::u16string_view title, ArchType atype);

// The saved-in notice: a box with the folder and the page, unless the
// user switched it off; ticking the box switches it off.
std::u16string SavedInText(std::u16string_view folder, std::u16string_view page);
// The same after a picture was saved: it names the picture (its title,
// else its address), not the page it was on. The language table has no
// text of its own for it.
std::u16string SavedPictureText(std::u16string_view folder, std::u16string_view picture);

class TSaveFaceImpl : public client::TSaveFace {
 public:
  // windows, access: the library's forms and the host's pages when null.
  explicit TSaveFaceImpl(client::TConn& conn, TProgressWindows* windows = nullptr,
                         platform::browser::TPageAccess* access = nullptr);

  bool SaveItem(int32_t CatId) override;
  bool SaveSel(int32_t CatId) override;
  bool SaveHTML(int32_t CatId, std::u16string_view url, std::u16string_view title,
                const std::string& data) override;
  bool SavePageFromClipboard(int32_t CatId, std::u16string_view url, std::u16string_view title,
                             const std::string& data) override;
  bool SaveImg2(int32_t CatId, std::u16string_view url, std::u16string_view title,
                std::u16string_view FileName) override;
  bool AppendSel(const TItemId& ItemId) override;
  bool AppendFile(const TItemId& ItemId, std::u16string_view url, std::u16string_view title,
                  std::u16string_view FileName) override;
  bool AppendHTML(const TItemId& ItemId, std::u16string_view url, std::u16string_view title,
                  const std::string& data) override;
  bool SaveEdit(const platform::browser::TDocument* iDoc, const TItemId& ItemId) override;
  void SaveToCat(int32_t CatId) override;
  bool SaveBookmark(int32_t CatId) override;
  void SaveBookmarks(int32_t CatId, const std::vector<std::u16string>& list) override;
  bool SaveForSaveDlg(const client::TBrowserRef& IE, int IEFrame, SaveType stype,
                      std::u16string_view ImgSrc, platform::WindowHandle ParHwnd,
                      bool WithoutScripts, bool ToUTF,
                      std::unique_ptr<TItemData>& ItemData) override;
  void ExtractItems(const std::vector<std::u16string>& items, std::u16string_view dir,
                    platform::WindowHandle wnd, TTakeURLFile* ExtractTaker) override;
  void SaveWithDialog() override;
  void SaveFromExt(int32_t CatId, int IEPage, SaveType stype, std::u16string_view ImgSrc,
                   std::u16string_view title) override;
  void SaveAs(client::SaveDlgType sd, bool NeedXPThemes) override;
  bool AutoSaveItem(const client::TBrowserRef& ie, std::u16string_view url, bool SavePDF) override;
  void SaveFromPlugin(const client::TCat* cat) override;
  void ReplacePageFromPlugin(const client::TItem& item) override;

 private:
  friend class TSaveAsWorker;
  // One interactive save of the window's page; the log code names the
  // operation in the log when it fails.
  struct TInteractive {
    SaveType kind = stAll;
    int32_t CatId = 0;
    TItemId ItemId;
    std::u16string url, title, FileName;
    std::string data;
    bool selection = false;  // the job's document: the one holding the selection
    const platform::browser::TDocument* document = nullptr;
    TSaveTarget target = svData;
  };
  bool Interactive(const char* code, const TInteractive& save);
  bool Silent(TVoduvirItem& job);
  void PluginSave(const char* code, const std::function<void(TVoduvirItem& job)>& target);
  // The window's tab as the savers read it; null without one.
  std::optional<TLivePage> WindowPage(const client::TBrowserRef& ie = nullptr);
  TProgressWindows* Windows();
  bool Setting(TAppSets setting) const;
  int32_t PartSave() const;
  // Whether the selection is saved rather than the whole page; false when
  // the user cancelled the question.
  bool SelectionWanted(bool& selection);
  client::TWebBrowser* WindowBrowser() const;

  client::TConn& conn_;
  TProgressWindows* windows_;
  platform::browser::TPageAccess* access_;
};

}  // namespace sorvane::capture

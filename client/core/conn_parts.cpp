/*
 * Caches a connection's settings and user scripts, answers clipboard and environment questions for
 * it, and ties it to a browser tab. The data and utility parts receive their TConn through Init,
 * which has to run before methods that read settings or reach the server; the tab part receives it
 * on construction. Scripts run through two process-wide function pointers, and while a pointer is
 * null its calls do nothing. Tab operations go on to the entry that the browser list handed back
 * and are dropped while there is none.
 */
#include "client/core/conn_parts.h"

#include <atomic>

#include "client/browser/browser_list.h"
#include "client/core/base_keeper.h"
#include "client/core/browser_helpers.h"
#include "client/core/client_model.h"
#include "client/core/client_registry.h"
#include "client/core/mailer.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::client {

namespace {

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    // Only A to Z change, so "Example.COM" becomes "example.com" while accented letters stay as
    // they are.
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string Trimmed(std::u16string_view text) {
  // Everything up to and including the space character counts as blank, so tabs and line breaks go
  // too. For an all-blank text the two ends meet and the result is empty.
  size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return std::u16string(text.substr(begin, end - begin));
}

}  // namespace

// --- TConnDataImpl --------------------------------------------------------------------

TIconsHolder* TConnDataImpl::ilIcons() {
  return conn && conn->BaseKeeper ? conn->BaseKeeper->icons() : nullptr;
}

void TConnDataImpl::Init(TConn& c) {
  conn = &c;
  FShowDate = conn->sets->GetBool(TAppSets::kShowDate);
  // Any stored value other than ttURL is taken as ttTitle, so FTreeTitle holds one of these two
  // whatever the settings contain.
  FTreeTitle = conn->sets->GetInt(TAppSets::kTreeTitle) == ttURL ? ttURL : ttTitle;
  // ReadOptions leaves this switch alone, so rereading the options keeps the current auto-save
  // state; ChangeAuto is what refreshes it.
  FAutoSaveOn = conn->sets->GetBool(TAppSets::kAutoSave);
  ReadOptions();
  ReadScriptsList();
}

void TConnDataImpl::ReadOptions() {
  const TSettings& sets = *conn->sets;
  FClsFold = sets.GetBool(TAppSets::kClsFold);
  FExpandSave = sets.GetBool(TAppSets::kExpSave);
  FExpandCM = sets.GetBool(TAppSets::kExpCM);
  FExpandSearch = sets.GetBool(TAppSets::kExpSearch);
  FEnterKey = sets.GetBool(TAppSets::kEnterKey);
  // One setting feeds both sides, so thumbnails are kept in a square box; the shown size below
  // works the same way.
  FTHUMBWidth = FTHUMBHeight = sets.GetInt(TAppSets::kThumbSize);
  FTHUMBShowW = FTHUMBShowH = sets.GetInt(TAppSets::kThumbShow);
  FThumbHintSize = sets.GetInt(TAppSets::kThumbHintSize);
  FTHUMBQuality = sets.GetInt(TAppSets::kThumbQuality);
}

void TConnDataImpl::ReadScriptsList() {
  // Emptied before the request, so a second call adds no duplicates, and a null answer leaves all
  // three lists empty rather than stale.
  FScriptsListSave.clear();
  FScriptsListLoad.clear();
  FScriptsListBtn.clear();
  try {
    std::unique_ptr<TJSONData> list = conn->ZQSrv->GetIEScripts();
    if (!list) return;
    for (int32_t i = 0; i < list->count(); ++i) {
      const TJSONData* entry = list->GetObject(i);
      if (!entry) continue;
      const TScriptData script{entry->GetWideStr(u"id"), entry->GetWideStr(u"buttonCaption"),
                               entry->GetStr(u"script")};
      const int32_t type = entry->GetInteger(u"type");
      // The type is a set of bits, so one script can enter several lists: 5 puts it in the save
      // and button lists, 2 in the load list alone, and 0 in none.
      if (type & 1) FScriptsListSave.push_back(script);
      if (type & 2) FScriptsListLoad.push_back(script);
      if (type & 4) FScriptsListBtn.push_back(script);
    }
  } catch (...) {
    // The lists keep what was read.
  }
}

void TConnDataImpl::CloneScriptsListBtn() {
  // A full copy, so a later ReadScriptsList can refill the button list without changing the clone.
  // Each call replaces the previous clone.
  FScriptsListBtnClone = std::make_unique<TScriptsList>(FScriptsListBtn);
}

void TConnDataImpl::ChangeAuto() {
  FAutoSaveOn = conn->sets->GetBool(TAppSets::kAutoSave);
}

namespace {
std::atomic<TButtonScriptRunner> button_script_runner{nullptr};
}  // namespace

void SetButtonScriptRunner(TButtonScriptRunner runner) {
  button_script_runner = runner;
}

namespace {
std::atomic<TLoadScriptsRunner> load_scripts_runner{nullptr};
}  // namespace

void SetLoadScriptsRunner(TLoadScriptsRunner runner) {
  load_scripts_runner = runner;
}

void RunLoadScripts(TConn& conn, const platform::browser::TFrameRef& frame, bool main,
                    bool& auto_save, std::u16string& navigate) {
  // The pointer is loaded once, so the test and the call use the same value even if another thread
  // swaps the runner in between. Without a runner, auto_save and navigate keep what the caller put
  // in.
  if (TLoadScriptsRunner runner = load_scripts_runner.load())
    runner(conn, frame, main, auto_save, navigate);
}

bool HasScriptHost() {
  return button_script_runner.load() != nullptr;
}

void TConnUtilsImpl::GoScript(const TScriptData& ScriptData) {
  if (TButtonScriptRunner runner = button_script_runner.load(); runner && conn)
    runner(*conn, ScriptData);
}

// --- TConnUtilsImpl -------------------------------------------------------------------

void TConnUtilsImpl::Init(TConn& c) {
  conn = &c;
}

bool TConnUtilsImpl::IsMSWordInstalled() {
  // The optional tells "not looked for yet" from "not found", so a negative answer is remembered
  // as well and the search is not repeated.
  if (!WordProcessor) WordProcessor = FindWordProcessor().has_value();
  return *WordProcessor;
}

void TConnUtilsImpl::ServerNotWork() {
  const TClientBaseStatus state = conn->BaseKeeper->BaseState();
  int32_t text = 0;
  // Busy and none share text 451 and an error takes 13. Any other state leaves 0, and then no
  // message is shown.
  if (state == TClientBaseStatus::cbsBusy || state == TClientBaseStatus::cbsNone) text = 451;
  if (state == TClientBaseStatus::cbsError) text = 13;
  if (text != 0) ShowConnMessage(conn->ConnIE->phwnd(), InterfaceString(text), 0, 4);
}

std::u16string TConnUtilsImpl::GetClipAsText() {
  return conn->ZQSrv->FromClipboard(static_cast<int32_t>(TClipboardFormat::cfText));
}

std::string TConnUtilsImpl::GetClipAsHTML() {
  return WideToUtf8(conn->ZQSrv->FromClipboard(static_cast<int32_t>(TClipboardFormat::cfHTML)));
}

bool TConnUtilsImpl::IsURLInClip() {
  // The format is asked for first, so the text is not fetched from the server when the clipboard
  // holds none.
  if (!IsClipboardFormat(TClipboardFormat::cfText)) return false;
  const std::u16string text = Trimmed(GetClipAsText());
  return text.rfind(u"http:", 0) == 0 || text.rfind(u"https:", 0) == 0;
}

bool TConnUtilsImpl::IsTextInClip() {
  return IsClipboardFormat(TClipboardFormat::cfTextOrHTML);
}

bool TConnUtilsImpl::IsClipboardFormat(TClipboardFormat format) {
  return conn->ZQSrv->IsClipboardFormat(static_cast<int32_t>(format));
}

bool TConnUtilsImpl::IsSaveWithoutScripts(std::u16string_view url) {
  // The set is built once and kept, so a change to the setting after the first call is not seen by
  // this object.
  if (!WOSSites) {
    WOSSites = std::make_unique<std::set<std::u16string>>();
    const std::u16string list = conn->sets->GetStr(TAppSets::kWOSSites);
    std::u16string host;
    // The loop runs one step past the end so that the last host is stored without needing a comma
    // after it. "a.com, B.org" gives a.com and b.org; empty pieces, as in "a.com,,b.org", are
    // skipped.
    for (size_t i = 0; i <= list.size(); ++i) {
      if (i == list.size() || list[i] == u',') {
        if (!Trimmed(host).empty()) WOSSites->insert(Lower(Trimmed(host)));
        host.clear();
      } else {
        host += list[i];
      }
    }
  }
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  return WOSSites->count(Lower(host)) != 0;
}

// --- TConnIEImpl ----------------------------------------------------------------------

TConnIEImpl::TConnIEImpl(TConn& c, TBrowserRef ie) : conn(c) {
  // Goes through ChangeActiveTab so that the first tab is registered in the browser list just as
  // later ones are.
  ChangeActiveTab(std::move(ie));
}

TConnIEImpl::~TConnIEImpl() {
  if (bro_) Browsers().DelBrowser(bro_);
}

platform::WindowHandle TConnIEImpl::phwnd() {
  // A dialog shown while the main window starts stays above its splash.
  if (conn.ConnClients)
    if (const platform::WindowHandle splash = conn.ConnClients->SplashHandle()) return splash;
  // The window found here is kept for later calls. The splash handle above is returned without
  // being stored, so once the splash is gone the next call reaches this lookup.
  if (FPHwnd == 0 && fie) FPHwnd = fie->TopWindow();
  // Else the browser window of this thread.
  if (FPHwnd == 0) FPHwnd = ThreadMainWindow();
  return FPHwnd;
}

void TConnIEImpl::set_phwnd(platform::WindowHandle wnd) {
  // The first non-zero handle wins: zero is ignored, and a window already known is not replaced.
  if (FPHwnd == 0 && wnd != 0) FPHwnd = wnd;
}

void TConnIEImpl::Init() {}

void TConnIEImpl::ChangeActiveTab(TBrowserRef ie) {
  fie = std::move(ie);
  if (fie) bro_ = Browsers().AddBrowser(fie, &conn);
}

void TConnIEImpl::ClearIE(std::u16string_view surl) {
  if (bro_) bro_->ClearIE(surl);
}

void TConnIEImpl::QuitIt() {
  if (bro_) bro_->QuitIt();
}

bool TConnIEImpl::GetViewedItem(int32_t& CatId, TItemId& ItemId, bool& aIsCat) {
  // Without an entry the answer is false and the three output arguments stay untouched.
  return bro_ && bro_->GetViewedItem(CatId, ItemId, aIsCat);
}

void TConnIEImpl::SetNewUrl(std::u16string_view url) {
  if (bro_) bro_->NewUrl = url;
}

void TConnIEImpl::ViewItem(const TItemId& ItemId, const TItemData& original,
                           const TItemData& showed, std::u16string_view QdzqUrl,
                           std::u16string_view KeyWords, bool founded, bool SaveDialog) {
  if (bro_) bro_->ViewItem(ItemId, original, showed, QdzqUrl, KeyWords, founded, SaveDialog);
}

std::unique_ptr<TItemData> TConnIEImpl::CurItemData() {
  return bro_ ? bro_->CurItemData() : nullptr;
}

void TConnIEImpl::SetPrintData(std::u16string_view url, std::string data) {
  if (bro_) bro_->SetPrintData(url, std::move(data));
}

void TConnIEImpl::BHOOn() {
  if (bro_) bro_->BHOOn();
}

}  // namespace sorvane::client

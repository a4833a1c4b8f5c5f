/*
 * Follows one browser tab through its events and holds what it shows: an ordinary web page, a
 * stored item or a category gallery. DoBeforeNavigate sorts the coming address and sets up, keeps
 * or drops the view; DoDocumentComplete then hooks the loaded page, and OnUnload with
 * DoDownloadComplete brings the same page back after a refresh. Methods such as ViewItem and
 * ClearIE take Lock themselves, while ResetView, Refreshed and the RLGet methods rely on the
 * caller holding it. BHOOn starts the event subscription and Unhook ends it.
 */
#include "client/browser/browser_data.h"

#include <algorithm>
#include <cstdio>

#include "client/browser/browser_helper.h"
#include "client/browser/qdzq_protocol.h"
#include "client/browser/zq_url.h"
#include "client/core/base_keeper.h"
#include "client/core/client_model.h"
#include "client/core/conn_impl.h"
#include "client/core/conn_parts.h"
#include "client/core/settings.h"
#include "client/protocol/protocol_binding.h"
#include "common/item_data.h"
#include "common/logger.h"
#include "common/net_helpers.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::client {

namespace {

using platform::browser::TDomEvent;
using platform::browser::TDomEventKind;
using platform::browser::TFrameRef;

constexpr char16_t kAppProblemUrl[] = u"qdzq://show/appproblem.html";

std::u16string CutFragment(std::u16string url) {
  const size_t hash = url.find(u'#');
  if (hash != std::u16string::npos) url.resize(hash);
  return url;
}

std::u16string Canonical(std::u16string url, uint32_t flags) {
  CanonicalizeUrl(url, flags);
  return url;
}

std::u16string SchemeOf(std::u16string_view url) {
  std::u16string scheme, host, path;
  SplitUrl(url, scheme, host, path);
  return scheme;
}

std::string FrameText(const TFrameRef& frame) {
  return std::to_string(frame.tab) + (frame.IsTop() ? std::string() : ":" + frame.frame);
}

std::string Hex8(const void* pointer) {
  char text[24];
  std::snprintf(text, sizeof text, "%08lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)));
  return text;
}

// An event handler's failure is logged with its code and ends there: the
// browser never sees it.
template <typename F>
void Guarded(const char* code, F&& handler) {
  try {
    handler();
  } catch (...) {
    LogException(code);
  }
}

bool AutoSaveSetting(TConn* conn) {
  return conn && conn->sets && conn->sets->GetBool(TAppSets::kAutoSave);
}

}  // namespace

TBrowserDataImpl::TBrowserDataImpl(TBrowserRef ie, TConn* c, TViewLock& lock,
                                   std::function<void()> refresh)
    : Lock(lock), OnRefreshIsContent(std::move(refresh)), fIE(std::move(ie)) {
  conn = c;
  ThreadId = CurrentThreadId();
}

TBrowserDataImpl::~TBrowserDataImpl() {
  try {
    LogTextA("BHO.D " + Hex8(this) + " " + Hex8(fIE.get()));
    Unhook();
  } catch (...) {
    LogException("e214");
  }
}

platform::browser::TBrowserTab* TBrowserDataImpl::Tab() const {
  return fIE ? fIE->Tab() : nullptr;
}

// Callers hold Lock. ItemId, CatId, MainMime and the three address parts are not cleared and can
// outlive the view they came from. New values must be filled in after this call, or it would wipe
// them.
void TBrowserDataImpl::ResetView() {
  fIsItemData = fIsCatData = founded = ShowGoOn = bn2 = SaveDialog = false;
  fMainURL.clear();
  KeyWords.clear();
  NewUrl.clear();
  qdzqurl.clear();
  fRefreshURL.clear();
  FramesIE.clear();
  FramesURL.clear();
  FramesProtocol.clear();
  OriginalItemData.reset();
  ShowedItemData.reset();
  LastFuzzyFindedUrl.clear();
  LastFuzzyFindedCount = 0;
  GalleryAsk.reset();
}

void TBrowserDataImpl::Refreshed() {
  if (OnRefreshIsContent) OnRefreshIsContent();
}

// Replaces the whole view in one locked step. Both items are cloned: the original answers
// CurItemData, the showed one serves the RLGet methods.
void TBrowserDataImpl::ViewItem(const TItemId& id, const TItemData& original,
                                const TItemData& showed, std::u16string_view QdzqUrl,
                                std::u16string_view words, bool found, bool save_dialog) {
  std::lock_guard<TViewLock> guard(Lock);
  ResetView();
  ItemId = id;
  CatId = id.CatId;
  OriginalItemData = original.clone();
  ShowedItemData = showed.clone();
  founded = found;
  KeyWords = words;
  qdzqurl = QdzqUrl;
  SaveDialog = save_dialog;
  fIsItemData = true;
  fMainURL = Canonical(ShowedItemData->MetaData.url, kCanonEncodeSpacesOnly);
  std::u16string scheme, host, path;
  SplitUrl(fMainURL, scheme, host, path);
  protocol = scheme;
  hostname = host;
  uriname = path;
  MainMime = ShowedItemData->content.MainFile.mime;
  Refreshed();
}

void TBrowserDataImpl::ViewCat(std::u16string_view url) {
  const TZQURLParams params = ParseZQURL(url);
  // Read here, on the tab's thread, before the gallery is asked for: the
  // base is read without asking the user, or every folder would look
  // missing. Outside the view lock: reading talks to the server.
  TCatList* base = nullptr;
  if (conn && conn->BaseKeeper) conn->BaseKeeper->GetBase(base);
  std::lock_guard<TViewLock> guard(Lock);
  ResetView();
  // Set even when the base or the category is not found below: the tab then counts as showing a
  // gallery, but fMainURL stays empty and GalleryAsk unset.
  fIsCatData = true;
  CatId = params.CatId;
  // BaseId is compared without regard to ASCII case, so AB12 and ab12 name the same base. A
  // non-null base also proves that conn and BaseKeeper exist, since it is read only through them.
  if (base && base->IsBase && AsciiLower(base->BaseId) == AsciiLower(params.BaseId)) {
    if (TCat* cat = base->FindCat(CatId)) {
      fMainURL = cat->ZQURL();
      TCatGalleryAsk ask;
      ask.conn = conn;
      ask.BaseId = params.BaseId;
      ask.CatId = CatId;
      TFind* finds = conn->BaseKeeper->finds();
      if (finds) ask.KeyWords = finds->KeyWords;
      if (cat == finds) ask.ItemIds = finds->ItemIds();
      GalleryAsk = std::move(ask);
    }
  }
  Refreshed();
}

std::unique_ptr<TItemData> TBrowserDataImpl::CurItemData() {
  std::lock_guard<TViewLock> guard(Lock);
  return OriginalItemData ? OriginalItemData->clone() : nullptr;
}

// A fuzzy result is taken three times in a row at most: a page that keeps
// asking for what isn't there gets a miss in the end.
bool TBrowserDataImpl::FuzzyAccepted(const std::u16string& found) {
  // When the same file is found each time, calls one to three return true; the fourth counts to 4
  // and is refused, as are those after it. A different file sets the count back to 1, and then the
  // first one may be taken again.
  if (found != LastFuzzyFindedUrl) {
    LastFuzzyFindedUrl = found;
    LastFuzzyFindedCount = 1;
    return true;
  }
  return ++LastFuzzyFindedCount <= 3;
}

bool TBrowserDataImpl::RLGetItemContentFile(const std::u16string& url, std::string& content,
                                            std::u16string& mime) {
  content.clear();
  mime.clear();
  if (!ShowedItemData) return false;
  TItemContent& files = ShowedItemData->content;
  // Tried from strict to loose: the address as asked, its canonical form, then a fuzzy match for
  // each of the two. Only fuzzy matches go through FuzzyAccepted, so exact ones can be repeated
  // without limit.
  TItemContentFile* file = files.FindFileWithURL(url);
  const std::u16string canonical = Canonical(url, kCanonDecode | kCanonNoEncode);
  if (!file) file = files.FindFileWithURL(canonical);
  if (!file) {
    for (const std::u16string& address : {url, canonical}) {
      TItemContentFile* fuzzy = files.FuzzyFindFileWithURL(address);
      if (fuzzy && FuzzyAccepted(fuzzy->url)) {
        file = fuzzy;
        break;
      }
    }
  }
  if (!file) return false;
  content = file->data;
  mime = file->mime;
  return true;
}

bool TBrowserDataImpl::RLGetFlashItemContentFile(const std::u16string& url, std::string& content,
                                                 std::u16string& mime) {
  content.clear();
  mime.clear();
  if (!ShowedItemData) return false;
  TItemContent& files = ShowedItemData->content;
  TItemContentFile* file = files.FindFileWithURL(url);
  if (!file) file = files.FuzzyFindFileWithURL(url);
  // A match on the main file counts as a miss, so the page itself is never handed out as its own
  // embedded file.
  if (!file || file == &files.MainFile) return false;
  content = file->data;
  mime = file->mime;
  return true;
}

void TBrowserDataImpl::SetPrintData(std::u16string_view url, std::string data) {
  std::lock_guard<TViewLock> guard(Lock);
  PrUrl = url;
  PrData = std::move(data);
}

bool TBrowserDataImpl::WLGetPrintData(std::u16string_view url, std::string& data) {
  std::lock_guard<TViewLock> guard(Lock);
  // An empty PrUrl means nothing is waiting. A request for another address leaves the data in
  // place, while a match moves it out and clears the address, so a second request for the same
  // address returns false.
  if (PrUrl.empty() || url != PrUrl) return false;
  data = std::move(PrData);
  PrUrl.clear();
  PrData.clear();
  return true;
}

std::u16string TBrowserDataImpl::RefreshURL() {
  std::lock_guard<TViewLock> guard(Lock);
  return fRefreshURL;
}

std::u16string TBrowserDataImpl::MainURL() {
  std::lock_guard<TViewLock> guard(Lock);
  return fMainURL;
}

bool TBrowserDataImpl::GetViewedItem(int32_t& cat, TItemId& item, bool& aIsCat) {
  std::lock_guard<TViewLock> guard(Lock);
  if (!fIsItemData && !fIsCatData) return false;
  cat = CatId;
  // ViewCat does not set ItemId, so for a gallery this is the item of an earlier view or the
  // default value; aIsCat tells whether it counts.
  item = ItemId;
  aIsCat = fIsCatData;
  return true;
}

void TBrowserDataImpl::QuitIt() {
  std::lock_guard<TViewLock> guard(Lock);
  ResetView();
  Refreshed();
}

void TBrowserDataImpl::ClearIE(std::u16string_view surl) {
  std::lock_guard<TViewLock> guard(Lock);
  // Going anywhere but the main address drops the view, and ShowGoOn forces that even for the main
  // address. The frame lists are emptied either way and fill again through AddFrames.
  if (!SameUrl(fMainURL, surl) || ShowGoOn) {
    ResetView();
    Refreshed();
  } else {
    // The coming request of the main address is served from the base.
    bn2 = true;
  }
  FramesIE.clear();
  FramesURL.clear();
  FramesProtocol.clear();
}

void TBrowserDataImpl::SetRefresh() {
  std::lock_guard<TViewLock> guard(Lock);
  // The length is tested first, or size() - 5 would wrap for a short host. For a.qdzq the last
  // five characters start at index 1 and match. ResetView leaves hostname alone, so the empty test
  // on qdzqurl makes a leftover host fall back to fMainURL.
  const bool own_host =
      hostname.size() >= 5 && hostname.compare(hostname.size() - 5, 5, u".qdzq") == 0;
  fRefreshURL = own_host && !qdzqurl.empty() ? qdzqurl : fMainURL;
}

void TBrowserDataImpl::AddFrames(const TFrameRef& frame, std::u16string_view surl) {
  std::lock_guard<TViewLock> guard(Lock);
  if (!fIsItemData) return;
  const auto at = std::find(FramesIE.begin(), FramesIE.end(), frame);
  // The three vectors are parallel: index i in each belongs to the same frame, so they must grow
  // and change together. A frame that navigates again keeps its slot and gets a new address and
  // scheme.
  if (at == FramesIE.end()) {
    FramesIE.push_back(frame);
    FramesURL.emplace_back(surl);
    FramesProtocol.push_back(SchemeOf(surl));
    return;
  }
  const size_t i = static_cast<size_t>(at - FramesIE.begin());
  if (FramesURL[i] != surl) {
    FramesURL[i] = surl;
    FramesProtocol[i] = SchemeOf(surl);
  }
}

void TBrowserDataImpl::BHOOn() {
  platform::browser::TBrowserTab* tab = Tab();
  if (advised_ || !tab) return;
  tab->Advise(this);
  advised_ = true;
  LogTextA("BHO.On " + std::to_string(reinterpret_cast<uintptr_t>(this)) + " " +
           std::to_string(tab->Id()));
  ViewedSaved = NeedImagesOff = false;
  TravelLog = std::make_unique<TIETravelLog>();
  TravelLog->set_IE(tab);
  IsTravelLog = NeedTLEntry = IsTLEntry = false;
}

void TBrowserDataImpl::Unhook() {
  // Quit and the destructor both come here, and the first call does the work. WasFree is set
  // before anything else, so a call made from within the steps below returns at once.
  if (WasFree) return;
  WasFree = true;
  if (advised_) {
    QuitIt();
    if (platform::browser::TBrowserTab* tab = Tab()) {
      // The unload handler holds this object's address, so it is taken off along with the event
      // sink.
      tab->Hook(TFrameRef{tab->Id(), {}}, TDomEventKind::Unload, nullptr);
      tab->Advise(nullptr);
    }
    advised_ = false;
  }
  TravelLog.reset();
}

void TBrowserDataImpl::AutoSaveIt(std::u16string_view url, bool SavePDF, bool LastChance) {
  try {
    // One save runs at a time. If page B completes while A is being saved, B goes into
    // PendingAutoSave and is saved by the nested call below once A's save returns. There is a
    // single slot, so a page C that completes in the meantime replaces B.
    if (InTryToAutoSave) {
      // The save before waits for the engine, whose loop runs meanwhile: a
      // page that completes now is saved right after it, not skipped.
      if (!LastChance && !fIsItemData && NeedAutoSave)
        PendingAutoSave = TPendingAutoSave{std::u16string(url), SavePDF};
    } else if (!AutoSaved && !fIsItemData && NeedAutoSave && conn && conn->SaveFace) {
      InTryToAutoSave = true;
      const bool saved = conn->SaveFace->AutoSaveItem(fIE, url, SavePDF);
      InTryToAutoSave = false;
      if (saved) AutoSaved = true;
      if (PendingAutoSave) {
        // Taken out before the nested call, which looks at PendingAutoSave itself and would
        // otherwise save the same page over and over.
        const TPendingAutoSave next = std::move(*PendingAutoSave);
        PendingAutoSave.reset();
        // Its own page now, whatever the one before was.
        AutoSaved = false;
        AutoSaveIt(next.url, next.SavePDF, false);
      }
    }
  } catch (...) {
    // Left set, this flag would send later calls into the branch for a running save, and nothing
    // would be saved again.
    InTryToAutoSave = false;
    PendingAutoSave.reset();
    LogException("e218");
    return;
  }
  if (LastChance) AutoSaved = false;
}

bool TBrowserDataImpl::ProtocolSelfCheck() {
  try {
    const protocol::TAPPRec& rec = protocol::APPRec();
    // A missing function, an exception and a result other than 1 all count as failure;
    // DoDocumentComplete then shows the problem page instead of the wanted address.
    return rec.CheckAPP != nullptr && rec.CheckAPP() == 1;
  } catch (...) {
    return false;
  }
}

// --- the tab's events -------------------------------------------------------------------

void TBrowserDataImpl::BeforeNavigate(const TFrameRef& frame, const std::string& url) {
  Guarded("e216", [&] { DoBeforeNavigate(frame, url); });
}

void TBrowserDataImpl::DoBeforeNavigate(const TFrameRef& frame, const std::string& address) {
  std::u16string url = Utf8ToWide(address);
  LogTextA("BHO.DoBeforeNavigate " + FrameText(frame) + " " + address);
  SetBrowserEventsSeen();
  if (!IsTravelLog && TravelLog) IsTravelLog = TravelLog->Connect();
  // Taken before url is rewritten below, so CurURL comes from the address as the browser gave it,
  // canonical and without its fragment.
  const std::u16string s = CutFragment(Canonical(url, 0));

  // LastBN2Disp names the frame whose completion is awaited for auto-save. The first navigation
  // after that completion sets it anew; other frames that navigate meanwhile match neither branch
  // and leave it and AutoSaved alone.
  if (!LastBN2Disp) {
    AutoSaved = false;
    LastBN2Disp = frame;
    NeedAutoSave = AutoSaveSetting(conn);
  } else if (*LastBN2Disp == frame) {
    // The document navigates again before it completed: its last chance.
    AutoSaveIt(u"", false, true);
    NeedAutoSave = AutoSaveSetting(conn);
  }

  const TZQURLParams params = ParseZQURL(url);
  if (params.mtype == TQDZQType::mtPage) {
    // Only noted here: the history entry may not exist yet, so DoCommandStateChange picks it up
    // later.
    if (IsTravelLog && IsTop(frame)) {
      ZQUrl = url;
      NeedTLEntry = true;
    }
    if (conn && conn->ConnClients) conn->ConnClients->BrowClick(url);
    ViewedSaved = false;
    if (IsTop(frame)) CurURL = s;
  } else if (params.mtype == TQDZQType::mtCat) {
    ViewCat(url);
    if (conn && conn->ConnClients) conn->ConnClients->BrowClick(url);
    ViewedSaved = false;
  } else if (url.empty() || url != asrc_) {
    if (url.rfind(u"about:blank", 0) == 0)
      url = u"about:blank";
    else if (url.find(u"://") == std::u16string::npos)
      url = u"file://" + url;
    if (IsTop(frame)) {
      CurURL = s;
      // ViewedSaved means that the page of the current view has completed. Going to its main
      // address again then keeps the view untouched; before that point ClearIE decides.
      if (!(ViewedSaved && SameUrl(MainURL(), url))) {
        ClearIE(url);
        ViewedSaved = false;
      }
    } else if (url != u"about:blank") {
      AddFrames(frame, url);
    }
  } else {
    // A link clicked inside a stored page is being followed.
    const bool had_fragment = asrc_.find(u'#') != std::u16string::npos;
    asrc_ = CutFragment(Canonical(asrc_, 0));
    if (had_fragment && SameUrl(asrc_, CurURL)) {
      // A jump inside the page keeps the view.
      std::lock_guard<TViewLock> guard(Lock);
      asrc_.clear();
      bn2 = true;
      ShowGoOn = false;
    } else {
      asrc_.clear();
      QuitIt();
    }
    ViewedSaved = false;
  }
}

void TBrowserDataImpl::NavigateComplete(const TFrameRef&, const std::string&) {
  // The gallery's context menu comes with the menus; nothing to hook yet.
}

void TBrowserDataImpl::DocumentComplete(const TFrameRef& frame, const std::string& url) {
  Guarded("e212", [&] { DoDocumentComplete(frame, url); });
}

void TBrowserDataImpl::DoDocumentComplete(const TFrameRef& frame, const std::string& url) {
  LogTextA("BHO.DocumentComplete " + FrameText(frame) + " " + url);
  platform::browser::TBrowserTab* tab = Tab();
  const std::u16string next = NewUrl;
  // A set NewUrl makes this document a mere stopover: it gets no hooks and no load scripts, only
  // the auto-save step at the end.
  if (!next.empty()) {
    LogText(u"BHO.DocumentComplete nurl - " + next);
    NewUrl.clear();
    if (tab) {
      if (ProtocolSelfCheck()) {
        tab->Navigate(WideToUtf8(next), platform::browser::kNavNoHistory |
                                            platform::browser::kNavNoReadFromCache |
                                            platform::browser::kNavNoWriteToCache);
      } else {
        tab->Navigate(WideToUtf8(kAppProblemUrl), platform::browser::kNavNoHistory);
      }
    }
  } else {
    // The help start page hands the keys to the side bar; a stored page
    // does when the page had them.
    const auto focus_side_bar = [&](bool always) {
      if (conn && conn->ConnClients && (always || (tab && tab->HasFocus())))
        conn->ConnClients->VBandSetFocus();
    };
    if (AsciiLower(Utf8ToWide(url)) == u"qdzq://show/doc/index.html") focus_side_bar(true);
    if (IsTop(frame)) {
      if (fIsItemData || fIsCatData) {
        // From here on a reload is recognised: ViewedSaved tells OnUnload that a completed page is
        // going away, and DoBeforeNavigate that its own address may keep the view.
        HookUnload();
        ViewedSaved = true;
        HookClicks(frame);
        focus_side_bar(false);
      }
    } else if (std::find(FramesIE.begin(), FramesIE.end(), frame) != FramesIE.end()) {
      HookClicks(frame);
      focus_side_bar(false);
    }
    // Must come before LastBN2Disp is reset below, because the scripts are told by that value
    // whether this is the awaited document.
    RunTheLoadScripts(frame);
  }
  if (LastBN2Disp && *LastBN2Disp == frame) {
    // The page that completed, not whatever the tab shows when the save runs.
    AutoSaveIt(Utf8ToWide(url), false, false);
    LastBN2Disp.reset();
  }
}

void TBrowserDataImpl::RunTheLoadScripts(const TFrameRef& frame) {
  if (conn == nullptr) return;
  const bool main = LastBN2Disp && *LastBN2Disp == frame;
  std::u16string navigate;
  RunLoadScripts(*conn, frame, main, NeedAutoSave, navigate);
  if (!navigate.empty())
    if (platform::browser::TBrowserTab* tab = Tab()) tab->Navigate(WideToUtf8(navigate), 0);
}

void TBrowserDataImpl::HookUnload() {
  platform::browser::TBrowserTab* tab = Tab();
  if (!tab) return;
  tab->Hook(TFrameRef{tab->Id(), {}}, TDomEventKind::Unload,
            [this](const TDomEvent&) { Guarded("e215", [&] { OnUnload(); }); });
}

void TBrowserDataImpl::OnUnload() {
  LogTextA("BHO.BU " + std::to_string(reinterpret_cast<uintptr_t>(this)));
  // A top-level navigation to another address has cleared ViewedSaved in DoBeforeNavigate by now.
  // If it is still set, the same page is going away, as on a refresh, and has to be brought back.
  if (!ViewedSaved) return;
  const std::u16string main = MainURL();
  if (ParseZQURL(main).mtype == TQDZQType::mtCat) {
    RefreshCat = true;
    // A gallery's view is rebuilt at once, and DoDownloadComplete then restores the hook and
    // ViewedSaved. A stored page instead gets fRefreshURL set below, and DoDownloadComplete
    // navigates there.
    NeedImagesOff = true;
    ViewCat(main);
  } else {
    SetRefresh();
  }
  ViewedSaved = false;
}

// The search words of a found item, each in its colour by its place.
std::vector<platform::browser::THighlightWord> HighlightWordsOf(std::u16string_view KeyWords) {
  // The list holds nine colours, and the 9 in the index below must match that count or it would
  // read past the end. The tenth word has i = 9, 9 % 9 = 0, and gets ffff66 like the first.
  static constexpr const char* kColours[] = {"ffff66", "A0FFFF", "99ff99", "ff9999", "ff66ff",
                                             "880000", "00aa00", "886800", "004699"};
  std::vector<std::u16string> words;
  SplitQuoted(KeyWords, &words);
  std::vector<platform::browser::THighlightWord> marks;
  for (size_t i = 0; i < words.size(); ++i)
    marks.push_back({WideToUtf8(words[i]), kColours[i % 9]});
  return marks;
}

void TBrowserDataImpl::HookClicks(const TFrameRef& frame) {
  platform::browser::TBrowserTab* tab = Tab();
  if (!tab) return;
  if (founded && !KeyWords.empty()) tab->HighlightWords(frame, HighlightWordsOf(KeyWords));
  if (fIsCatData) {
    // A gallery's links get the library's menu of their folder or item.
    tab->Hook(frame, TDomEventKind::ContextMenu, [this](const TDomEvent& event) {
      Guarded("e217", [&] {
        if (!conn || !conn->ConnMenu) return;
        const int32_t kind = event.data_type == "cat" ? 0 : event.data_type == "page" ? 1 : 2;
        conn->ConnIE->ChangeActiveTab(fIE);
        conn->ConnMenu->IEContextPopup(event.screen_x, event.screen_y, kind,
                                       TItemId{event.cat_id, event.item_id}, event.cat_id);
      });
    });
    // A gallery gets no click handler, so asrc_ is not set from its links and they are sorted by
    // address alone in DoBeforeNavigate.
    return;
  }
  tab->Hook(frame, TDomEventKind::Click, [this](const TDomEvent& event) {
    Guarded("e213", [&] {
      if (event.link.empty()) return;
      // DoBeforeNavigate compares the coming address with this one to tell a followed link from
      // other navigations.
      asrc_ = Utf8ToWide(event.link);
      // The engine lets no web page open an own-scheme address, and a
      // stored page is shown as one under its source address: the user's
      // click on its link to a stored copy is followed here.
      if (AsciiLower(asrc_).rfind(u"qdzq:", 0) == 0)
        if (platform::browser::TBrowserTab* clicked = Tab()) clicked->Navigate(event.link, 0);
    });
  });
}

void TBrowserDataImpl::DownloadComplete() {
  Guarded("e211", [&] { DoDownloadComplete(); });
}

void TBrowserDataImpl::DoDownloadComplete() {
  // Set by OnUnload for a gallery. Without the hook and ViewedSaved put back here, the next
  // refresh of the gallery would go unnoticed.
  if (NeedImagesOff) {
    NeedImagesOff = false;
    HookUnload();
    ViewedSaved = true;
    RefreshCat = false;
  }
  const std::u16string refresh = RefreshURL();
  if (!refresh.empty()) {
    // An address other than the main one makes ClearIE reset the view, fRefreshURL included, so
    // the next finished download does not navigate again. The local copy keeps the target.
    ClearIE(u"");
    if (platform::browser::TBrowserTab* tab = Tab()) tab->Navigate(WideToUtf8(refresh), 0);
  }
}

void TBrowserDataImpl::CommandStateChange(int32_t, bool) {
  Guarded("e210", [&] { DoCommandStateChange(); });
}

// The entry of a stored page gets its own-scheme address back once the tab
// has moved away from it, so that back and forward open the stored page
// again instead of its source address.
void TBrowserDataImpl::DoCommandStateChange() {
  if (!TravelLog) return;
  if (IsTLEntry) {
    // Offset 0 means the tab still stands on the entry, which is left alone until the tab has
    // moved on.
    const int offset = TravelLog->FindEntry(TLEntry);
    if (offset != 0) {
      std::u16string title, url;
      TravelLog->GetRelativeEntry(offset, title, url);
      if (url == TLEntryURL && url == title) {
        // The entry never got a title of its own: it goes.
        TravelLog->RemoveEntry(offset);
        // IsTLEntry stays set, so the entry that is now current is the one watched from here on.
        TLEntry = TravelLog->GetCur();
      } else {
        // The prefix is added once: Roses becomes zq: Roses, and a title that already starts with
        // zq: is kept.
        if (title.rfind(u"zq:", 0) != 0) title = u"zq: " + title;
        // Cleared here so that the block below can take up the next own-scheme page in the same
        // call.
        IsTLEntry = false;
        TravelLog->ChangeEntry(TLEntryURL, title, TLEntry);
      }
    }
  }
  if (IsTravelLog && NeedTLEntry && !IsTLEntry) {
    TLEntry = TravelLog->GetCur();
    // Without a current entry NeedTLEntry stays set, and the next state change tries again.
    if (TLEntry != 0) {
      NeedTLEntry = false;
      IsTLEntry = true;
      TLEntryURL = ZQUrl;
    }
  }
}

void TBrowserDataImpl::TitleChange(const std::string&) {}

void TBrowserDataImpl::WindowStateChanged(uint32_t flags, uint32_t valid) {
  // Bit 0 of valid says whether bit 0 of flags counts: flags 0 with valid 1 marks the tab hidden,
  // flags 0 with valid 0 changes nothing.
  if ((valid & 1) == 0) return;
  visible_ = (flags & 1) != 0;
  if (platform::browser::TBrowserTab* tab = Tab()) HelperTabVisible(*tab, visible_);
}

void TBrowserDataImpl::Quit() {
  Guarded("e210", [&] { Unhook(); });
}

}  // namespace sorvane::client

/*
 * Carries out one save of a page, picture, PDF or selection into an item. Go sets up the state,
 * lets RunKind choose the steps for the kind of save, judges the result and tidies up. The steps
 * settle the address to save under, then fetch resources through one taker, which prefers or falls
 * back on the item's stored copy. Prepare must run before any other step, because it creates the
 * taker and the snapshot they use and clears what an earlier save left behind.
 */
#include "client/capture/page_saver.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "client/capture/browser_document.h"
#include "client/capture/document_walk.h"
#include "client/capture/live_page.h"
#include "client/capture/page_fixups.h"
#include "client/core/conn.h"
#include "client/core/settings.h"
#include "client/core/srv_conn.h"
#include "client/protocol/protocol_binding.h"
#include "common/app_settings.h"
#include "common/bitmap.h"
#include "common/file_functions.h"
#include "common/guid.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::capture {

namespace {

// The prefix must be given in lower case, since only the text is folded.
bool StartsWithI(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

std::u16string FileExtension(const std::u16string& url) {
  // The query is cut off first, so a dot inside it does not count: "lib/app.JS?v=1.2" gives ".js".
  const std::u16string name = ExtractUrlFileName(CutUrlQuery(url));
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : AsciiLower(name.substr(dot));
}

}  // namespace

bool TItemDataTaker::GetFile(const std::u16string& url, std::u16string& mime, std::string& data) {
  if (data_ == nullptr) return false;
  const auto find = [&](const TItemContentFile& file) {
    if (file.url != url) return false;
    mime = file.mime;
    data = file.data;
    return true;
  };
  // The main file is tried before the others, and the comparison is exact. On a miss mime and data
  // keep their old values.
  if (find(data_->content.MainFile)) return true;
  return std::any_of(data_->content.files.begin(), data_->content.files.end(), find);
}

bool TItemDataTaker::GetFuzzyFile(const std::u16string& url, std::u16string& mime,
                                  std::string& data) {
  if (data_ == nullptr) return false;
  TItemContent copy;
  copy.assign(data_->content);
  // The file found lies inside the local copy, so its type and bytes are copied out before the
  // function returns.
  const TItemContentFile* file = copy.FuzzyFindFileWithURL(url);
  if (file == nullptr) return false;
  mime = file->mime;
  data = file->data;
  return true;
}

// Returns true only when the save was neither cancelled nor stopped and left a main file with
// content. A std::exception thrown on the way is logged and counts as a failed save, and Finish
// still runs.
bool TSaver::Go() {
  if (kolo == nullptr) return false;
  bool ok = false;
  try {
    Prepare();
    kolo->PreSave();
    TItemData& data = kolo->ItemData();
    item_ = &data;
    if (kolo->IsAppend() && kolo->SourceItemData) {
      data.assign(*kolo->SourceItemData);
    } else if (kolo->stype == stEdit && kolo->SourceItemData) {
      const std::u16string title = kolo->SourceItemData->MetaData.title;
      data.assign(*kolo->SourceItemData);
      data.MetaData.title = title;
      // An edited page is written anew. Leaving the old main file in place would let the test for
      // content below succeed even if nothing had been saved.
      data.content.MainFile.data.clear();
      data.content.files.clear();
    } else if (kolo->SaveTarget != svExport) {
      NeedFavIco = true;
    }
    RunKind();
    ok = !Cancelled() && !kolo->StopSave && !data.content.MainFile.data.empty();
    if (ok) {
      // An edit keeps the stored address. Otherwise ItemSaveURL wins, which is set when the page
      // did not come over http or https.
      if (kolo->stype != stEdit) {
        data.MetaData.url =
            !kolo->ItemSaveURL.empty() ? kolo->ItemSaveURL : StripMhtmlPrefix(kolo->DocumentURL());
      }
      data.icon = kolo->IcoStream.empty() ? std::string() : IconTo16(kolo->IcoStream);
    }
  } catch (const std::exception& error) {
    LogException(error, "e170");
    ok = false;
  }
  Finish();
  return ok;
}

void TSaver::Prepare() {
  NeedFavIco = NeedImg2Thumb = Img2ThumbSucc = false;
  kolo->CurCRC.clear();
  CurChset.clear();
  IcoNames.clear();
  OldUrls.clear();
  taken_.clear();
  styles_.clear();
  walked_docs_.clear();
  FrameDocs.clear();
  if (kolo->conn && kolo->conn->sets) {
    DelSel = kolo->conn->sets->GetBool(TAppSets::kDelSel);
    Meta2Comm = kolo->conn->sets->GetBool(TAppSets::kMeta2Comm);
  }
  snapshot_ = kolo->IE ? kolo->IE->Snapshot() : nullptr;
  // The resource taker keeps a plain pointer to the item taker, so the item taker is made first.
  item_taker_ = std::make_unique<TItemDataTaker>(kolo->SourceItemData);
  const std::u16string doc_url = kolo->stype == stEdit ? std::u16string() : kolo->DocumentURL();
  taker_ = std::make_unique<TTakeURLFile>(protocol::APPRec(), doc_url, item_taker_.get(), kolo->IE);
  taker_->UserEdit = kolo->stype == stEdit;
}

void TSaver::Finish() {
  // Released in the reverse order of creation, so the taker never outlives the item taker it
  // points to.
  taker_.reset();
  item_taker_.reset();
  OldUrls.clear();
  taken_.clear();
}

bool TSaver::Cancelled() {
  // A cancel is remembered: after the first yes the callback is not asked again, and later steps
  // see the same answer.
  if (!user_cancelled_ && SaveCancelProc && SaveCancelProc()) user_cancelled_ = true;
  return user_cancelled_;
}

void TSaver::Progress(int pos) {
  if (BarPosProc) BarPosProc(pos);
}

void TSaver::RunKind() {
  switch (kolo->stype) {
    case stAll:
    case stFrame:
    case stBookmark:
    case stEdit:
      SaveWholePage();
      break;
    case stSel:
      SaveSelection();
      break;
    case stImage:
      SaveImage(false);
      break;
    case stImage2:
      SaveImage(true);
      break;
    case stPDF:
      SavePdf();
      break;
    case stHTML:
      SaveHtmlText();
      break;
    case stAppSel:
      AppendSelection();
      break;
    case stAppHTML:
      AppendHTML(kolo->data, kolo->ImgSrc);
      break;
    case stAppFile:
      AppendFile();
      break;
  }
}

namespace {
// One hook for the whole process; null means none. It is atomic, so it may be set while a save
// runs on another thread.
std::atomic<TSaveScriptsHook> save_scripts_hook{nullptr};
}  // namespace

void SetSaveScriptsHook(TSaveScriptsHook hook) {
  save_scripts_hook = hook;
}

// Scripts, the re-save question, an update's stored copy, the page address
// and the script rule: what every save of a shown page does first.
bool TSaver::BeginPageSave(const std::u16string& address) {
  // The hook is loaded once into a local, so a change between the test and the call cannot lead to
  // a null call. StopSave is tested on both sides of the question because either step may set it.
  if (TSaveScriptsHook hook = save_scripts_hook.load()) hook(*kolo);
  if (kolo->StopSave || !AskReSave(address) || kolo->StopSave) return false;
  // Comes after the question, so a refused save loads nothing, and before the address is settled,
  // because this may replace the taker that SetPageURL consults.
  LoadUpdateSource();
  SetPageURL(address, true);
  DecideWithoutScripts(address);
  return true;
}

void TSaver::SaveWholePage() {
  const TDocument* document = kolo->HTMLDoc();
  if (document == nullptr || snapshot_ == nullptr) return;
  // The index is a pointer difference, so it is valid only if the document is an element of this
  // snapshot's own vector.
  const int index = static_cast<int>(document - snapshot_->documents.data());
  if (kolo->stype == stEdit) {
    EnsureBaseElement(*document);
    SaveDocument(index, 0, 100, {}, 0, false);
    return;
  }
  const std::u16string address = kolo->DocumentURL();
  // With svAutoData the browser's built-in DNS error pages are not stored.
  if (kolo->SaveTarget == svAutoData && StartsWithI(address, u"res://") &&
      (address.find(u"shdoclc.dll/dnserror.htm#") != std::u16string::npos ||
       address.find(u"ieframe.dll/dnserrordiagoff.htm#") != std::u16string::npos))
    return;
  if (!BeginPageSave(address)) return;
  const bool exporting = kolo->SaveTarget == svExport;
  SaveDocument(index, 0, exporting ? 50 : 90, {}, 0, false);
  if (!exporting) {
    // The selection goes only after the document has been saved. The browser picture is a fallback
    // for when no picture of the page supplied a thumbnail.
    ClearSelection();
    if (!Img2ThumbSucc) MakeBrowserThumbnail();
    Progress(100);
  }
}

void TSaver::SaveImage(bool from_file) {
  const std::u16string address = kolo->ImgSrc;
  if (!AskReSave(address) || kolo->StopSave) return;
  NeedImg2Thumb = true;
  SetPageURL(address, false);
  if (from_file) {
    std::string bytes = LoadFileToAnsiStr(kolo->FileName);
    if (bytes.empty()) return;
    // The stream holds its own copy of the bytes. The order in which the arguments below are
    // evaluated is not fixed, so the type must not be read from a string that may already have
    // been moved.
    std::istringstream stream(bytes);
    SetMainFile(std::move(bytes), MimeFromStream(&stream));
  } else {
    TakeResource(address, true, {}, false, false, {});
  }
  if (!Img2ThumbSucc) MakeBrowserThumbnail();
}

void TSaver::SavePdf() {
  const std::u16string address = kolo->ImgSrc;
  if (!AskReSave(address) || kolo->StopSave) return;
  SetPageURL(address, false);
  // The PDF type given here is used only when the taker reports none.
  TakeResource(address, true, u"application/pdf", false, false, {});
  MakeBrowserThumbnail();
}

// Answers true without asking when there is no question callback, and for svAutoData, updates,
// exports, svForSaveDialog and edits. A refusal also sets StopSave, which makes Go report failure.
bool TSaver::AskReSave(const std::u16string& address) {
  if (!ReSaveQuestion || kolo->SaveTarget == svAutoData || kolo->IsUserUpdate() ||
      kolo->IsPlgUpdate() || kolo->SaveTarget == svExport || kolo->SaveTarget == svForSaveDialog ||
      kolo->stype == stEdit)
    return true;
  if (ReSaveQuestion(*kolo, kolo->TargetCatId(), address)) return true;
  kolo->StopSave = true;
  return false;
}

void TSaver::LoadUpdateSource() {
  const bool update = kolo->IsUserUpdate() || kolo->IsPlgUpdate();
  if (!update || kolo->SourceItemData || !kolo->conn || !kolo->conn->ZQSrv) return;
  own_data_ = kolo->conn->ZQSrv->GetItemData(kolo->TargetItemId());
  if (!own_data_) return;
  // The saver keeps ownership and kolo gets a plain pointer, valid as long as own_data_ holds this
  // copy. Both takers are built again because those from Prepare had no stored item to read.
  kolo->SourceItemData = own_data_.get();
  item_taker_ = std::make_unique<TItemDataTaker>(own_data_.get());
  taker_ = std::make_unique<TTakeURLFile>(protocol::APPRec(), kolo->DocumentURL(),
                                          item_taker_.get(), kolo->IE);
  // The page shown is live: its new version is what the site serves now,
  // the stored copy only fills in what the page no longer gives.
  taker_->StoredCopyLast = true;
}

void TSaver::DecideWithoutScripts(const std::u16string& address) {
  // The caller's wish comes first; the rule for the address is asked only when the caller did not
  // already exclude scripts.
  WithoutScripts = kolo->WithoutScripts;
  if (!WithoutScripts && kolo->conn && kolo->conn->ConnUtils)
    WithoutScripts = kolo->conn->ConnUtils->IsSaveWithoutScripts(address);
}

// An http or https address is used as it is; any other is replaced by one that ResolveFilePageURL
// finds or makes up. An empty address leaves the fields unchanged.
void TSaver::SetPageURL(const std::u16string& address, bool flag) {
  const std::u16string url = std::u16string(TrimView(StripMhtmlPrefix(address)));
  if (url.empty()) return;
  PageProtocol = GetUrlScheme(url);
  if (PageProtocol == u"http:" || PageProtocol == u"https:") {
    NotHttp = false;
    IsHttps = PageProtocol == u"https:";
    MayBeMainUrl = url;
  } else {
    NotHttp = true;
    IsHttps = false;
    MayBeMainUrl = ResolveFilePageURL(url, flag);
  }
  NewBaseUrl = ExtractUrlFolder(MayBeMainUrl);
}

// For a file the sources are tried in order: the address given by the caller, the archive's main
// address, the traces left beside or in the file, and last a made-up address. Other schemes get
// the made-up one at once.
std::u16string TSaver::ResolveFilePageURL(const std::u16string& address, bool flag) {
  std::u16string canonical = address;
  CanonicalizeUrl(canonical, kCanonDecode | kCanonNoEncode);
  std::u16string scheme, host, path;
  SplitUrl(canonical, scheme, host, path);
  std::u16string result;
  if (GetUrlScheme(canonical) != u"file:") {
    result = MakeImportURL(path, flag);
  } else {
    // Drops "file:" and then the surplus slashes, so that one is left: "///pages/a.htm" becomes
    // "/pages/a.htm".
    std::u16string file = canonical.substr(5);
    while (!file.empty() && file.front() == u'/' && file.size() > 1 && file[1] == u'/')
      file.erase(0, 1);
    if (!kolo->iurl.empty()) result = kolo->iurl;
    if (result.empty() && taker_ && taker_->HasArchive()) result = taker_->MainMHTURL();
    if (result.empty()) result = FindFilePageSource(file, flag);
    if (result.empty()) result = MakeImportURL(file, flag);
  }
  // Go writes this into the item's data in place of the document's address.
  kolo->ItemSaveURL = result;
  return result;
}

std::u16string TSaver::MakeImportURL(const std::u16string& path, bool flag) {
  // A new GUID gives each import a host of its own, so two imported files of the same name do not
  // share an address.
  std::u16string url = u"http://" + NewGuidId() + u".import.qdzq/";
  if (!flag) url += ExtractUrlFileName(path);
  return url;
}

std::u16string TSaver::FindFilePageSource(const std::u16string& path, bool flag) {
  std::u16string result;
  if (flag) {
    const std::u16string found = SavedFromUrl(LoadFileToAnsiStr(path));
    if (!found.empty()) result = found;
  }
  // An address recorded in the page itself ends the search, and then index.dat is not read, nor
  // its icon, title and comment.
  if (!result.empty()) return result;
  const std::u16string folder = ExtractUrlFolder(path);
  std::ifstream in(WideToUtf8(folder + u"index.dat"));
  std::string line;
  while (std::getline(in, line)) {
    // The key ends at the first blank or control character and the trimmed rest is the value:
    // "title  My page" gives "title" and "My page". The unsigned cast keeps bytes above 127 from
    // counting as control characters where char is signed.
    size_t end = 0;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > 32) ++end;
    const std::string key = line.substr(0, end);
    const std::u16string value =
        std::u16string(TrimView(Utf8ToWide(end < line.size() ? line.substr(end) : "")));
    if (key == "source") {
      const std::u16string scheme = GetUrlScheme(value);
      // Only http and https sources count; if there are several, the last one wins.
      if (scheme == u"http:" || scheme == u"https:") result = value;
    } else if (key == "icon" && !value.empty()) {
      // The icon named in the line must exist; if it does not, a favicon.ico in the same folder
      // takes its place.
      if (FileOrFolderExists(folder + value))
        OuterDefIcon = u"file:///" + folder + value;
      else if (FileOrFolderExists(folder + u"favicon.ico"))
        OuterDefIcon = u"file:///" + folder + u"favicon.ico";
    } else if (key == "title" && !value.empty()) {
      // A title set by the user or a plug-in is not overwritten; the comment below follows the
      // same rule.
      if (!kolo->IsUserTitle && !kolo->IsPlgTitle) kolo->set_title(value);
    } else if (key == "comment" && !value.empty()) {
      if (!kolo->IsUserComment && !kolo->IsPlgComment) kolo->set_comment(value);
    }
  }
  return result;
}

void TSaver::EnsureBaseElement(const TDocument& document) {
  NewBaseUrl = GetDocumentBaseUrl(document);
  const std::string href = WideToUtf8(NewBaseUrl);
  // A BASE with exactly this address means nothing needs to be added, so repeated edits do not
  // pile up elements.
  for (const TElement* base : document.ElementsByTag("BASE"))
    if (base->Attribute("href") == href) return;
  if (kolo->IE)
    platform::browser::Write(*kolo->IE, document,
                             platform::browser::writes::AppendBase(document, href));
}

void TSaver::ClearSelection() {
  if (kolo->SaveTarget == svAutoData || !DelSel || snapshot_ == nullptr || kolo->IE == nullptr)
    return;
  const TDocument* holder = GetBrowserSelectedDoc(*snapshot_);
  if (holder)
    platform::browser::Write(*kolo->IE, *holder,
                             platform::browser::writes::ClearSelection(*holder));
}

void TSaver::MakeBrowserThumbnail() {
  if (Cancelled() || !BrowserThumbnailProc) return;
  const TThumbnailSize size = ConnThumbnailSize(kolo->conn);
  std::string jpeg = BrowserThumbnailProc(size.width, size.height, size.quality);
  // An empty result leaves the thumbnail the item already has.
  if (!jpeg.empty()) item_->thumbnail = std::move(jpeg);
}

void TSaver::MakeImageThumbnail(const std::string& bytes) {
  if (Cancelled()) return;
  const TThumbnailSize size = ConnThumbnailSize(kolo->conn);
  std::string jpeg = MakeThumbnailFromData(bytes, size.width, size.height, size.quality);
  // The callers read this flag to decide whether the browser picture is still needed.
  Img2ThumbSucc = !jpeg.empty();
  if (Img2ThumbSucc) item_->thumbnail = std::move(jpeg);
}

bool TSaver::Filtered(const std::u16string& mime, const std::u16string& address) const {
  if (!WithoutScripts) return false;
  // Comparing the start of the type also catches one with parameters, such as "text/javascript;
  // charset=utf-8". The extension catches a script sent under another type.
  const std::u16string lower = AsciiLower(mime);
  return lower.starts_with(u"text/javascript") || lower.starts_with(u"application/x-javascript") ||
         FileExtension(address) == u".js";
}

// Fetches one address and stores it as the main file or a resource file, and returns whether
// something was stored now or, for a repeated address, earlier. With placeholder set, something is
// stored even if the fetch fails; with video set, a second fetch for the video follows.
bool TSaver::TakeResource(const std::u16string& address, bool main, const std::u16string& def_mime,
                          bool placeholder, bool video, const std::u16string& video_param,
                          bool* is_new, std::u16string* stored) {
  if (is_new) *is_new = false;
  if (address.empty() || taker_ == nullptr) return false;
  std::u16string url = address;
  const std::u16string scheme = GetUrlScheme(url);
  // A data: address carries its bytes inside the page; there is no file to store.
  if (scheme == u"data:" || scheme == u"javascript:" || scheme == u"about:") return false;
  // Unescaped and without the archive prefix, so that different spellings of one address share an
  // entry in taken_.
  std::u16string key = url;
  CanonicalizeUrl(key, kCanonDecode | kCanonNoEncode);
  key = StripMhtmlPrefix(key);
  // Main files, placeholders and videos skip this shortcut, since they store differently or fetch
  // more. On a repeat is_new stays false and stored is not written.
  if (!main && !placeholder && !video) {
    const auto seen = taken_.find(key);
    if (seen != taken_.end()) return seen->second;
  }
  bool taken = taker_->Take(url);
  std::u16string mime;
  if (taken) {
    mime = taker_->Mime();
    if (mime.empty()) mime = def_mime;
    if (Filtered(mime, taker_->OrigURL().empty() ? url : taker_->OrigURL())) taken = false;
  }
  // The size limit applies here only to content the taker reports as partial.
  if (taken && taker_->IsPartial() && taker_->Size() > kMaxStoredSize) taken = false;
  std::string bytes;
  std::u16string where = taker_->OrigURL().empty() ? url : taker_->OrigURL();
  if (taken) {
    bytes = taker_->TakeData(true);
    if (placeholder && WithoutScripts) bytes = RemoveScriptsFromHTML(std::move(bytes));
  } else if (placeholder) {
    taken = true;
    // A single blank keeps the file from being empty, and it is stored under the address asked
    // for.
    bytes.assign(1, ' ');
    mime = u"text/html";
    where = url;
  }
  if (taken) {
    if (main) {
      SetMainFile(std::move(bytes), mime);
    } else {
      const std::u16string at = AddResourceFile(where, mime, std::move(bytes), is_new);
      if (stored) *stored = at;
    }
  }
  // Tried even when the first fetch failed; a stored video alone is enough for a true result.
  if (video && taker_->TakeVideo(url, video_param)) {
    const std::u16string video_mime = taker_->Mime();
    const std::u16string video_url = taker_->OrigURL().empty() ? url : taker_->OrigURL();
    if (!Filtered(video_mime, video_url) &&
        !(taker_->IsPartial() && taker_->Size() > kMaxStoredSize)) {
      AddResourceFile(video_url, video_mime, taker_->TakeData(true));
      taken = true;
    }
  }
  // Failures are remembered as well, so an address that cannot be fetched is tried once and not
  // again for each element that uses it.
  if (!main && !placeholder && !video) taken_[key] = taken;
  return taken;
}

void TSaver::TakeFavIcon() {
  if (!NeedFavIco || !kolo->IcoStream.empty() || taker_ == nullptr) return;
  if (OuterDefIcon.empty() && IcoNames.empty()) return;
  std::vector<std::u16string> candidates;
  if (!OuterDefIcon.empty()) candidates.push_back(OuterDefIcon);
  // The icon found beside a saved file comes first, then the page's own icons from the last named
  // to the first.
  candidates.insert(candidates.end(), IcoNames.rbegin(), IcoNames.rend());
  for (const std::u16string& candidate : candidates) {
    std::string icon;
    if (taker_->TakeIcon(candidate)) icon = taker_->CopyData(true);
    // Bytes that do not load as an icon, an error page for instance, are dropped, and GetSiteIcon
    // is asked for the same candidate before the next one is tried.
    if (!IsLoadableIcon(icon)) icon.clear();
    if (icon.empty() && kolo->conn && kolo->conn->ZQSrv)
      icon = kolo->conn->ZQSrv->GetSiteIcon(candidate);
    if (icon.empty()) continue;
    kolo->IcoStream = std::move(icon);
    // The mark changes only when neither the user nor a plug-in chose an icon; IcoStream is filled
    // in either case.
    if (!kolo->IsUserItemIcon && !kolo->IsPlgItemIcon) kolo->set_IconMark(mkCustom);
    return;
  }
}

}  // namespace sorvane::capture

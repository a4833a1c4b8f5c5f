/*
 * Answers one show query by taking its path apart from the left and letting the first segment
 * choose a handler. Each handler consumes further segments and fills the reply fields, which
 * ShowRoute finally moves into a TShowReply. Item pages come from the show cache, which is filled
 * through the task thread on a miss; thumbnails, galleries and the data placed into the start page
 * are requested from the task thread as well. Files of the web interface and the documentation are
 * read from the program folder, after their path has been cleaned and then checked again once
 * links are resolved. The program folder can be overridden process-wide, guarded by a mutex.
 */
#include "server/tasks/show_route.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "common/app_settings.h"
#include "common/base64.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/fuzzy_find.h"
#include "common/html_helpers.h"
#include "common/html_parser.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/mime_types.h"
#include "common/registry.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/folders.h"
#include "server/base/show_item.h"
#include "server/tasks/params.h"
#include "server/tasks/routing.h"
#include "server/tasks/task_thread.h"

namespace sorvane {
namespace {

constexpr std::string_view kProductWord = "sorvane";
constexpr std::string_view kDataPlaceStart = "{/*{{";
constexpr std::string_view kDataPlaceEnd = "}}*/}";
constexpr std::u16string_view kBhoKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\explorer\\Browser Helper Objects\\";
constexpr std::u16string_view kBhoSettingsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\";
// Both ids must stay in upper case, because DoBhoList compares them with the upper-cased key name.
constexpr std::u16string_view kOwnBho = u"{7C21E49E-D9AF-4FC8-90AF-A965509590F6}";
constexpr std::u16string_view kSkippedBho = u"{736A1862-E463-4B3F-B370-6345B3D6EDE2}";

// Guards folder_override, which may be set and read on different threads.
std::mutex folder_lock;
std::string folder_override;

// Changes ASCII letters only; it serves to compare base ids and class ids without regard to case.
std::u16string UpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

// Accepts digits only, so no sign or blank, and leaves value untouched on failure. Ten digits
// can't overflow the 64-bit sum, and the later test refuses what doesn't fit: "2147483647" passes,
// "2147483648" does not.
bool IsDecimal(std::string_view text, int32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > INT32_MAX) return false;
  value = static_cast<int32_t>(n);
  return true;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) return {};
  return buffer;
}

// The type of a served program file: from its extension, else from its first
// bytes; text types are UTF-8.
void TypeOfProgramFile(const std::string& cleaned, const std::string& bytes, std::string& mime,
                       std::string& chset) {
  const size_t dot = cleaned.rfind('.');
  const size_t slash = cleaned.rfind('/');
  std::u16string type;
  // A dot counts only in the last segment: in "v1.2/readme" it stands before the slash, so the
  // type is taken from the first bytes.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    type = MimeFromExt(Utf8ToWide(cleaned.substr(dot)));
  }
  if (!type.empty()) {
    mime = WideToUtf8(type);
    chset = mime.compare(0, 5, "text/") == 0 ? "utf-8" : "";
    return;
  }
  mime = WideToUtf8(MimeFromSignature(bytes));
  chset.clear();
}

// Reads the file named by a cleaned path inside folder; false unless found.
bool ServeProgramFile(const std::string& folder, const std::string& cleaned, int& status,
                      std::string& data, std::string& mime, std::string& chset) {
  const std::string file = FileInsideFolder(folder, cleaned);
  if (file.empty()) return false;
  data = LoadFileToAnsiStr(Utf8ToWide(file));
  // A file that can't be read and an empty one look alike here; both count as not found. The
  // status is set only on success, so callers supply the 404 themselves.
  if (data.empty()) return false;
  TypeOfProgramFile(cleaned, data, mime, chset);
  status = 200;
  return true;
}

// Decodes the path once, so that an escaped "..", "/" or "\" is judged as
// what it stands for; empty when it would leave its folder.
std::string SafeRelativePath(std::string_view path, bool lower) {
  // Decoding has to come before the tests: "%2e%2e/x" becomes "../x" and is refused. Turning "\"
  // into "/" next lets the segment loop see "..\x" as two segments.
  std::string text = UrlDecodeAnsi(path);
  if (lower) text = AsciiLower(text);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.empty() || text.front() == '/') return {};
  for (char c : text) {
    // Control characters and ":" are refused outright, which also rules out drive letters and
    // names with a scheme.
    if (static_cast<unsigned char>(c) < ' ' || c == ':') return {};
  }
  size_t start = 0;
  // The bound includes text.size() so that the empty segment after a trailing "/" is visited too;
  // start then moves past the end and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view segment = std::string_view(text).substr(start, end - start);
    if (segment == "." || segment == "..") return {};
    start = end + 1;
  }
  return text;
}

// The reply object of routing: {"result": text, "data": results}.
std::string IndentedReply(std::string_view result, const TJSONData* results) {
  TJSONData reply;
  reply.AddStr(u"result", result);
  auto data = std::make_unique<TJSONData>();
  // Without results the reply still carries a "data" member, so a page can read it after an error
  // as well.
  if (results) data->assign(*results);
  reply.AddObject(u"data", std::move(data));
  return reply.StringifyFine();
}

// Cuts blanks and control characters at both ends. The unsigned cast keeps bytes of UTF-8 letters,
// which may be negative as char, from being cut as well.
std::string TrimmedText(std::string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(start, end - start));
}

}  // namespace

// --- paths ---------------------------------------------------------------------------

void SetShowProgramFolder(std::string folder) {
  // Trailing slashes go because callers append "/html" or "/Docs"; a lone "/" is kept. An empty
  // folder removes the override.
  std::lock_guard<std::mutex> guard(folder_lock);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  folder_override = std::move(folder);
}

std::string ShowProgramFolder() {
  {
    // The inner block releases the lock before the platform is asked for the default folder.
    std::lock_guard<std::mutex> guard(folder_lock);
    if (!folder_override.empty()) return folder_override;
  }
  return platform::ProgramFolder();
}

std::string CleanShowPath(std::string_view path, std::string_view empty_name) {
  // The query is cut off before the path is decoded, so an escaped character can't take part in
  // the cut.
  std::string cut = WideToUtf8(CutUrlQuery(Utf8ToWide(path)));
  if (cut.empty()) cut = std::string(empty_name);
  // The result is in lower case, so on a case-sensitive file system only files whose names are in
  // lower case can be found.
  return SafeRelativePath(cut, true);
}

std::string FileInsideFolder(const std::string& folder, const std::string& cleaned) {
  if (cleaned.empty()) return {};
  // Both paths are resolved to their real places before they are compared, so a link inside the
  // folder that points elsewhere fails the prefix test.
  const std::string root = RealPath(folder);
  if (root.empty()) return {};
  const std::string file = RealPath(folder + "/" + cleaned);
  if (file.empty() || file.size() <= root.size() + 1) return {};
  // The character after the prefix must be a "/": with the root "/srv/html", the file
  // "/srv/html2/a" shares the prefix but is not inside.
  if (file.compare(0, root.size(), root) != 0 || (root != "/" && file[root.size()] != '/')) {
    return {};
  }
  struct stat info {};
  // Empty files and anything but regular files are reported like missing ones.
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return {};
  return file;
}

// --- task-thread calls -----------------------------------------------------------------

bool AddItemToShowCacheTask(const std::u16string& base_id, const TItemId& item_id) {
  auto in = std::make_shared<TInParams>();
  in->AddWideStr(u"baseId", base_id);
  in->AddItemId(u"itemId", item_id);
  return RunInternalTask(iiAddItemToShowCache, in) == "ok";
}

bool ItemThumbnailTask(const std::u16string& base_id, const TItemId& item_id, TDateTime since,
                       bool& modified, std::string& bytes, TDateTime& lastModified) {
  auto in = std::make_shared<TInParams>();
  auto out = std::make_shared<TOutParams>();
  in->AddWideStr(u"baseId", base_id);
  in->AddItemId(u"itemId", item_id);
  // -1 stands for no date; the parameter is then left out instead of being sent as a value.
  if (since != -1) in->AddDate(u"since", since);
  if (RunInternalTask(iiGetItemThumbnail, in, out) != "ok") return false;
  modified = out->GetBoolean(u"modified");
  // bytes is filled only for a changed thumbnail; lastModified is set in both cases.
  if (modified) {
    // The worker writes plain Base64; a "data:" address is taken as well.
    const std::string text = out->GetStr(u"data");
    bytes = text.compare(0, 5, "data:") == 0 ? out->GetStrFromBase64(u"data") : Base64Decode(text);
  }
  lastModified = out->GetDate(u"lastModified");
  return true;
}

std::string RequestJsonByName(std::string_view name) {
  const int32_t id = FindRequestId(AsciiLower(name));
  // An unknown name still yields a well-formed reply, because FillDataPlaces puts the text
  // straight into a page.
  if (id < 0) return IndentedReply("error", nullptr);
  auto in = std::make_shared<TInParams>();
  auto out = std::make_shared<TOutParams>();
  in->AddStr(u"baseId", "");
  std::string result = RunRequest(id, in, out);
  // No task thread answers nothing: that is a failure too.
  if (result.empty()) result = "error";
  return IndentedReply(result, out.get());
}

// An empty result means failure; the caller can't tell a failed request from an empty page.
std::string CatGalleryTask(const std::u16string& base_id, int32_t cat_id) {
  const int32_t id = FindRequestId("getcatgallery");
  auto in = std::make_shared<TInParams>();
  auto out = std::make_shared<TOutParams>();
  in->AddWideStr(u"baseId", base_id);
  in->AddInteger(u"catId", cat_id);
  if (RunRequest(id, in, out) != "ok") return {};
  return out->GetStr(u"data");
}

// --- the web interface ------------------------------------------------------------------

void TJsInterfaceData::work(std::string_view path) {
  // Starts from a clean 404, so an early return needs no further work and nothing of an earlier
  // call remains.
  status = 404;
  data.clear();
  mime.clear();
  chset.clear();
  const std::string folder = ShowProgramFolder() + "/html";
  const std::string cleaned = CleanShowPath(path, "index.htm");
  if (cleaned.empty()) return;
  // This name is built from a folder of scripts and tested before the file lookup, so a real
  // html/addons.js would not be reached.
  if (cleaned == "addons.js") {
    AddonsScripts(folder + "/addons");
    return;
  }
  if (!ServeProgramFile(folder, cleaned, status, data, mime, chset)) {
    status = 404;
    data.clear();
    return;
  }
  if (cleaned == "index.htm") {
    // The places are filled first; JoinDevScripts then parses and rebuilds the page that already
    // contains the data.
    FillDataPlaces();
    if (GetAppSetStr(TAppSets::kLoadJsZQMode) == u"dev") JoinDevScripts(folder);
  }
}

void TJsInterfaceData::AddonsScripts(const std::string& folder) {
  std::string joined;
  TFileIter iter(Utf8ToWide(folder + "/*.*"));
  for (bool more = iter.IsValid(); more; more = iter.FindNextFile()) {
    if (iter.IsDirectory()) continue;
    const std::string name = WideToUtf8(iter.cFileName());
    // The length test comes first because the subtraction would wrap for names shorter than three
    // characters.
    if (name.size() < 3 || AsciiLower(name.substr(name.size() - 3)) != ".js") continue;
    // A link that leads out of the folder is not served.
    const std::string file = FileInsideFolder(folder, name);
    if (!file.empty()) joined += LoadFileToAnsiStr(Utf8ToWide(file));
  }
  data = std::move(joined);
  // A missing or empty folder gives an empty script with status 200, so the page's reference to it
  // does not fail.
  status = 200;
  mime = "text/javascript";
  chset = "utf-8";
}

void TJsInterfaceData::FillDataPlaces() {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t start = data.find(kDataPlaceStart, pos);
    if (start == std::string::npos) break;
    const size_t name_start = start + kDataPlaceStart.size();
    const size_t end = data.find(kDataPlaceEnd, name_start);
    // A place without its end marker stops the search; the rest of the page, marker included, is
    // then copied as it stands.
    if (end == std::string::npos) break;
    out.append(data, pos, start - pos);
    out += RequestJsonByName(std::string_view(data).substr(name_start, end - name_start));
    pos = end + kDataPlaceEnd.size();
  }
  out.append(data, pos, std::string::npos);
  data = std::move(out);
}

// Replaces the script tags between the comments "begin load" and "end load" in the head by one
// inline script with the contents of their files. When the page can't be parsed or a comment is
// missing, data stays as it was.
void TJsInterfaceData::JoinDevScripts(const std::string& folder) {
  std::unique_ptr<THTMLItems> page = ParseHTML(data, folder + "/index.htm", false);
  if (!page || !page->head) return;
  const int from = page->FindItem(page->head);
  // Without a closing head tag the search runs to the end of the page.
  const int to = page->headClose ? page->FindItem(page->headClose) : page->Count();
  int begin = -1;
  int end = -1;
  for (int i = from + 1; i < to && end < 0; ++i) {
    auto* comment = dynamic_cast<TCommentItem*>(page->GetItem(i));
    if (!comment) continue;
    const std::string text = TrimmedText(comment->GetItem());
    // The first "begin load" wins, and an "end load" counts only after it.
    if (begin < 0 && text == "begin load") begin = i;
    if (begin >= 0 && text == "end load") end = i;
  }
  if (begin < 0 || end < 0) return;
  std::string built = "<script type=\"text/javascript\">\r\n";
  for (int i = begin + 1; i < end; ++i) {
    auto* tag = dynamic_cast<THTMLTagItem*>(page->GetItem(i));
    if (!tag || tag->ClosingTag() || tag->name != "SCRIPT") continue;
    built += "\r\n";
    // Here the case of the name is kept, unlike in CleanShowPath. A tag without a usable src adds
    // only its line break.
    const std::string file = FileInsideFolder(folder, SafeRelativePath(tag->attr("src"), false));
    if (!file.empty()) built += LoadFileToAnsiStr(Utf8ToWide(file));
  }
  built += "\r\n</script>";
  std::string out;
  // Both comments go together with the tags between them. With begin 3 and end 6, the new script
  // is written before item 3, items 3 to 6 are dropped and the others are copied unchanged.
  for (int i = 0; i < page->Count(); ++i) {
    if (i == begin) out += built;
    if (i >= begin && i <= end) continue;
    out += page->GetItem(i)->GetHTML();
  }
  data = std::move(out);
}

// --- one show message --------------------------------------------------------------------

TShowHandler::TShowHandler(std::string_view query, TDateTime since_time)
    : CurQuery(query), since(since_time) {}

// Works on a copy, so the handler keeps its data; the overload below moves the fields out and
// suits a handler that is no longer needed.
TShowReply TShowHandler::reply() const& {
  TShowHandler copy(*this);
  return std::move(copy).reply();
}

TShowReply TShowHandler::reply() && {
  TShowReply r;
  r.status = status;
  r.body = std::move(data);
  r.mime = std::move(mime);
  r.charset = std::move(chset);
  r.location = std::move(location);
  r.LastModified = LastModified;
  return r;
}

// Cuts the next segment off CurQuery and records in IsSlash whether a "/" followed it. Handlers
// rely on that to tell "item/AB/3/17" from "item/AB/3/17/". IsSlash describes the last call only,
// so it must be read before the next one.
std::string TShowHandler::NextSegment() {
  const size_t slash = CurQuery.find('/');
  std::string segment;
  if (slash != std::string::npos) {
    segment = CurQuery.substr(0, slash);
    IsSlash = true;
    CurQuery.erase(0, slash + 1);
  } else {
    segment = std::move(CurQuery);
    IsSlash = false;
    // A moved-from string has no defined content, so it is cleared explicitly.
    CurQuery.clear();
  }
  return segment;
}

// Reads base, category and item number, with an optional "container" and one ignored segment
// before the numbers. "ab/container/5/3/17/page.htm" gives the base "AB", category 3 and item 17,
// and leaves "page.htm" in CurQuery. On false, some segments are already consumed.
bool TShowHandler::ReadItemAddress() {
  QueryBaseId = UpperAscii(Utf8ToWide(NextSegment()));
  if (QueryBaseId.empty()) return false;
  std::string segment = NextSegment();
  if (segment == "container") {
    NextSegment();
    segment = NextSegment();
  }
  int32_t cat_id = 0;
  int32_t id = 0;
  if (!IsDecimal(segment, cat_id)) return false;
  if (!IsDecimal(NextSegment(), id)) return false;
  ItemId = TItemId::Create(cat_id, id);
  return true;
}

void TShowHandler::ReadBaseStatus() {
  TPublishedBase published = GetBaseStatus();
  // A base that has not been started yet is loaded now, and the status is read again, as the first
  // copy is out of date by then.
  if (published.Status == bsNotStarted) {
    RunInternalTask(iiLoadDeffered);
    published = GetBaseStatus();
  }
  BaseStatus = published.Status;
  BaseId = published.BaseId;
}

void TShowHandler::Redirect(std::u16string_view url) {
  status = 301;
  location = WideToUtf8(url);
  data.clear();
}

// The base status is read before the action is chosen, because the item handlers compare against
// BaseStatus and BaseId. An unknown action changes nothing in the reply.
void TShowHandler::work() {
  ReadBaseStatus();
  action = AsciiLower(NextSegment());
  if (action == kProductWord) {
    DoInterface();
  } else if (action == "item") {
    DoItem();
  } else if (action == "bookmark") {
    DoBookmark();
  } else if (action == "itemthumbnail") {
    DoThumbnail();
  } else if (action == "doc") {
    DoDocument();
  } else if (action == "bholist") {
    DoBhoList();
  } else if (action == "cat") {
    DoCatGallery();
  }
}

void TShowHandler::DoCatGallery() {
  QueryBaseId = UpperAscii(Utf8ToWide(NextSegment()));
  // The slash is required after the base and after the number; then only an empty rest or
  // "index.html" is accepted.
  if (QueryBaseId.empty() || !IsSlash) return;
  int32_t catId = 0;
  if (!IsDecimal(NextSegment(), catId) || !IsSlash) return;
  if (!CurQuery.empty() && AsciiLower(CurQuery) != "index.html") return;
  if (BaseStatus != bsOk || QueryBaseId != UpperAscii(BaseId)) return;
  try {
    std::string page = CatGalleryTask(BaseId, catId);
    if (page.empty()) return;
    status = 200;
    data = std::move(page);
    mime = "text/html";
    chset = "utf-8";
  } catch (const std::exception& e) {
    LogException(e, "show gallery");
    status = 404;
  }
}

// With a trailing slash, an item of the open base is served, and any other request stays
// unanswered here. Without one the request is redirected: to the item's own address for the open
// base, to the index page with "#baseid=" for another base, and to the plain index page when no
// base is ready.
void TShowHandler::DoItem() {
  if (!ReadItemAddress()) return;
  if (BaseStatus == bsOk) {
    if (QueryBaseId == UpperAscii(BaseId)) {
      if (IsSlash) {
        ItemFile();
      } else {
        Redirect(ItemShowUrl(BaseId, ItemId));
      }
    } else if (!IsSlash) {
      Redirect(ShowIndexPageUrl() + u"#baseid=" + QueryBaseId);
    }
  } else if (!IsSlash) {
    Redirect(ShowIndexPageUrl());
  }
}

// Unlike DoItem this never redirects, so a missing slash makes no difference.
void TShowHandler::DoBookmark() {
  if (!ReadItemAddress()) return;
  if (BaseStatus == bsOk && QueryBaseId == UpperAscii(BaseId)) ItemFile();
}

void TShowHandler::ItemFile() {
  try {
    bool IsUrl = false;
    bool cached = ShowItemsCache().GetData(BaseId, ItemId, CurQuery, data, mime, chset, IsUrl);
    // On a miss the task thread puts the item into the cache, and the same lookup is repeated
    // once.
    if (!cached) {
      if (!AddItemToShowCacheTask(BaseId, ItemId)) return;
      cached = ShowItemsCache().GetData(BaseId, ItemId, CurQuery, data, mime, chset, IsUrl);
    }
    // A hit whose IsUrl stayed false ends in the 404 below, just like a miss.
    if (cached && IsUrl) {
      status = 200;
      return;
    }
  } catch (const std::exception& e) {
    LogException(e, "show item");
  } catch (...) {
    LogException("show item");
  }
  // Reached by failed lookups and by exceptions; the fields are cleared because a lookup may
  // already have filled some of them.
  status = 404;
  data.clear();
  mime.clear();
  chset.clear();
}

void TShowHandler::DoThumbnail() {
  if (!ReadItemAddress()) return;
  if (BaseStatus != bsOk || QueryBaseId != UpperAscii(BaseId)) return;
  try {
    bool modified = false;
    std::string bytes;
    TDateTime last = -1;
    if (!ItemThumbnailTask(BaseId, ItemId, since, modified, bytes, last)) return;
    // An unchanged thumbnail is answered with 304 and no body, but still with its date.
    status = modified ? 200 : 304;
    if (modified) data = std::move(bytes);
    mime = "image/jpeg";
    LastModified = last;
  } catch (const std::exception& e) {
    LogException(e, "show thumbnail");
    status = 404;
  } catch (...) {
    LogException("show thumbnail");
    status = 404;
  }
}

void TShowHandler::DoInterface() {
  // Without the slash, a browser would resolve the page's relative links one level too high, so it
  // is sent to the full address first. With "sorvane/" the rest is empty, and js.work falls back
  // to index.htm.
  if (!IsSlash) {
    Redirect(ShowIndexPageUrl());
    return;
  }
  TJsInterfaceData js;
  js.work(CurQuery);
  status = js.status;
  data = std::move(js.data);
  mime = std::move(js.mime);
  chset = std::move(js.chset);
}

void TShowHandler::DoDocument() {
  if (!IsSlash) {
    Redirect(u"qdzq://show/doc/index.html");
    return;
  }
  const std::string cleaned = CleanShowPath(CurQuery, "index.html");
  if (cleaned.empty() ||
      !ServeProgramFile(ShowProgramFolder() + "/Docs", cleaned, status, data, mime, chset)) {
    status = 404;
    data.clear();
    mime.clear();
    chset.clear();
  }
}

void TShowHandler::DoBhoList() {
  std::u16string list = u"<ul>\r\n";
  std::vector<std::u16string> ids;
  RegListSubKeys(HKEY_LOCAL_MACHINE, kBhoKey, ids);
  for (const std::u16string& id : ids) {
    if (UpperAscii(id) == kOwnBho || UpperAscii(id) == kSkippedBho) continue;
    // A missing value reads as 0, so only entries with non-zero flags for the current user are
    // left out.
    if (RegReadInt(HKEY_CURRENT_USER, std::u16string(kBhoSettingsKey) + id, u"Flags", 0) != 0) {
      continue;
    }
    // Registry texts are quoted: they must not become mark-up of this page.
    std::u16string text;
    const std::u16string name = RegReadStr(HKEY_CLASSES_ROOT, u"CLSID\\" + id, u"", u"");
    if (!name.empty()) text += HTMLQuote(name) + u"<br>\r\n";
    const std::u16string server =
        RegReadStr(HKEY_CLASSES_ROOT, u"CLSID\\" + id + u"\\InprocServer32", u"", u"");
    if (!server.empty()) text += HTMLQuote(server) + u"<br>\r\n";
    // An entry with neither a name nor a server path is shown by its id, so no list item is empty.
    list += u"<li>" + (text.empty() ? HTMLQuote(id) : text) + u"</li>\r\n";
  }
  list += u"</ul>\r\n";
  status = 200;
  data = WideToUtf8(list);
  mime = "text/html";
  chset = "utf-8";
}

TShowReply ShowRoute(std::string_view query, TDateTime since) {
  // A handler serves one query only, since work uses up CurQuery; hence a new one for each call.
  TShowHandler handler(query, since);
  handler.work();
  return std::move(handler).reply();
}

}  // namespace sorvane

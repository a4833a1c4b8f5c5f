/*
 * Walks the imported source and fills a TLoadQueue with folder records and load jobs; no page is
 * loaded here. ImportFromDisk tells a folder, a file and a web address apart. For a folder,
 * ImportFolder tries a ScrapBook collection, then a single ScrapBook item, then a plain tree of
 * pages, calling itself for the sub-folders. ReadXBEL is a separate entry for bookmark text.
 * Records refer to their parent by index, so a parent is added before what lies in it.
 */
#include "client/mainwindow/import_readers.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "client/mainwindow/xml_tree.h"
#include "common/file_iter.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane::mainwindow {
namespace {

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty file gives true with empty bytes, so a caller that needs content tests for that itself.
// The regular-file test comes first because opening a folder as a stream can succeed on Linux.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  if (!IsFile(path)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  bytes = out.str();
  return true;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

std::u16string LastComponent(const std::string& folder) {
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  size_t slash = trimmed.rfind('/');
  return Utf8ToWide(slash == std::string::npos ? trimmed : trimmed.substr(slash + 1));
}

bool Cancelled(const TImportOptions& options) {
  return options.Cancelled && options.Cancelled();
}

// ---- XBEL ----

// Under a declared encoding other than UTF-8 the texts are taken as they
// were decoded by the parser, which always hands over UTF-8.
void WalkXbel(const TXmlElement& parent, int folder_index, TLoadQueue& queue) {
  for (const auto& child : parent.children) {
    if (child->name == "folder") {
      std::string name;
      for (const auto& part : child->children)
        if (part->name == "title") {
          name = part->AllText();
          break;
        }
      int index = queue.AddDiskFolder(Utf8ToWide(name), folder_index, 0);
      WalkXbel(*child, index, queue);
    } else if (child->name == "bookmark") {
      std::string href = child->Attribute("href");
      if (TrimView(std::string_view(href)).empty()) continue;
      std::string title, desc;
      for (const auto& part : child->children) {
        if (part->name == "title") title = part->AllText();
        if (part->name == "desc") desc = part->AllText();
      }
      queue.AddLoadJob(Utf8ToWide(href), Utf8ToWide(title), folder_index, Utf8ToWide(desc));
    }
  }
}

// ---- ScrapBook ----

struct TScrapItem {
  std::string id;
  std::string type_;
  std::u16string title;
};

// One collection while it is read. Items and sequences are both keyed by RDF:about, so a folder's
// item and the list of its contents share one key.
struct TScrapCollection {
  std::string folder;  // with a trailing "/"
  std::map<std::string, TScrapItem> items;
  std::map<std::string, std::vector<std::string>> sequences;
  std::set<std::string> walking;  // sequences on the current path: a loop is not followed
  bool queued = false;
};

// Queues the pages of the sequence in order and descends into folders that have a sequence of
// their own. The key stays in walking only during its own walk: if root holds A and A holds root,
// the second root returns at once, while a sequence listed in two separate folders is walked in
// both.
void WalkSequence(TScrapCollection& collection, const std::string& key, int folder_index,
                  TLoadQueue& queue) {
  auto sequence = collection.sequences.find(key);
  if (sequence == collection.sequences.end() || !collection.walking.insert(key).second) return;
  for (const std::string& resource : sequence->second) {
    auto found = collection.items.find(resource);
    if (found == collection.items.end()) continue;
    const TScrapItem& item = found->second;
    if (item.type_ != "folder") {
      if (!IsSafeScrapBookId(item.id)) continue;
      // No folders are taken from the item's index.dat, as the collection's own tree already
      // places it.
      if (ReadScrapBookItem(collection.folder + "data/" + item.id + "/", folder_index, false,
                            queue))
        collection.queued = true;
    } else if (collection.sequences.count(resource) != 0) {
      int index = queue.AddDiskFolder(item.title, folder_index, 0);
      WalkSequence(collection, resource, index, queue);
    }
  }
  collection.walking.erase(key);
}

// "key value" lines: the key is the first word, the value the trimmed rest.
std::map<std::string, std::string> ReadIndexDat(std::string_view text) {
  std::map<std::string, std::string> keys;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t start = 0;
    while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
    size_t stop = start;
    while (stop < line.size() && static_cast<unsigned char>(line[stop]) > 32) ++stop;
    if (stop == start) continue;
    std::string key(line.substr(start, stop - start));
    // emplace keeps the first value of a repeated key. Tabs inside the value survive, and
    // ReadScrapBookItem splits the folder path at them.
    keys.emplace(key, std::string(TrimView(line.substr(stop))));
  }
  return keys;
}

bool IsPageFile(std::u16string_view name) {
  size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string ext = AsciiLower(name.substr(dot));
  return ext == u".htm" || ext == u".html" || ext == u".mht";
}

// Names equal but for ASCII case fall back to their plain order, so the result does not depend on
// the order in which the folder was listed.
void SortNames(std::vector<std::u16string>& names) {
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    std::u16string la = AsciiLower(a), lb = AsciiLower(b);
    return la != lb ? la < lb : a < b;
  });
}

}  // namespace

// The id becomes one component of the path "data/<id>/". An empty id or "." would name data
// itself, and two dots in a row are refused anywhere, so "a..b" fails too. The length 3 is spelled
// out because the set ends in a NUL, which would otherwise end the literal early.
bool IsSafeScrapBookId(std::string_view id) {
  return !id.empty() && id != "." && id.find("..") == std::string_view::npos &&
         id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool ReadXBEL(std::string_view text, TLoadQueue& queue) {
  std::optional<TXmlDocument> document = ParseXmlDocument(text);
  if (!document || document->root->name != "xbel") return false;
  int root = queue.AddDiskFolder(u"", -1, 0);
  WalkXbel(*document->root, root, queue);
  return true;
}

// All checks come before the first change to the queue, so false leaves it as it was.
bool ReadScrapBookItem(const std::string& folder, int parent_index, bool with_folders,
                       TLoadQueue& queue) {
  std::string base = WithSlash(folder);
  std::string dat;
  if (!IsFile(base + "index.html") || !ReadWholeFile(base + "index.dat", dat) || dat.empty())
    return false;
  std::map<std::string, std::string> keys = ReadIndexDat(dat);
  if (keys.count("id") == 0) return false;
  int index = parent_index;
  if (with_folders) {
    std::string_view names = keys["folder"];
    size_t pos = 0;
    // Each name between tabs nests one level below the one before. With A and B under record 0 and
    // 1 as the next free index, A becomes record 1 below 0, B record 2 below 1, and the page goes
    // into B. Blank names are skipped, so an empty value leaves the page in parent_index.
    while (pos <= names.size()) {
      size_t tab = names.find('\t', pos);
      if (tab == std::string_view::npos) tab = names.size();
      std::string_view name = TrimView(names.substr(pos, tab - pos));
      if (!name.empty()) index = queue.AddDiskFolder(Utf8ToWide(name), index, 0);
      pos = tab + 1;
    }
  }
  queue.AddLoadJob(PathToFileUrl(base + "index.html"), Utf8ToWide(keys["title"]), index,
                   Utf8ToWide(keys["comment"]));
  return true;
}

bool ReadScrapBookRDF(const std::string& folder, int parent_index, TLoadQueue& queue) {
  TScrapCollection collection;
  collection.folder = WithSlash(folder);
  std::string bytes;
  if (!ReadWholeFile(collection.folder + "scrapbook.rdf", bytes) || bytes.empty()) return false;
  std::optional<TXmlDocument> document = ParseXmlDocument(bytes);
  if (!document || document->root->name != "RDF:RDF") return false;
  for (const auto& child : document->root->children) {
    if (child->name == "RDF:Description") {
      TScrapItem item{child->Attribute("NS1:id"), child->Attribute("NS1:type"),
                      Utf8ToWide(child->Attribute("NS1:title"))};
      // Entries of other types are left out here, so WalkSequence passes over references to them.
      if (item.type_.empty() || item.type_ == "folder")
        collection.items.emplace(child->Attribute("RDF:about"), std::move(item));
    } else if (child->name == "RDF:Seq") {
      std::vector<std::string> resources;
      for (const auto& li : child->children)
        if (li->name == "RDF:li" && li->HasAttribute("RDF:resource"))
          resources.push_back(li->Attribute("RDF:resource"));
      if (!resources.empty())
        collection.sequences.emplace(child->Attribute("RDF:about"), std::move(resources));
    }
  }
  // Added before it is known whether the collection yields a page. On false the records stay
  // behind without jobs, FoldersInUse reports them as unused, and ImportFolder goes on to its next
  // reader.
  int index = queue.AddDiskFolder(LastComponent(collection.folder), parent_index, 0);
  WalkSequence(collection, "urn:scrapbook:root", index, queue);
  return collection.queued;
}

void ImportFolder(const std::string& folder, int parent_index, TLoadQueue& queue,
                  const TImportOptions& options) {
  if (Cancelled(options)) return;
  std::string base = WithSlash(folder);
  // The first reader that queues a page ends the work on this folder, so the sub-folders of a
  // collection or an item are not scanned as plain pages.
  if (ReadScrapBookRDF(base, parent_index, queue) ||
      ReadScrapBookItem(base, parent_index, true, queue))
    return;
  std::vector<std::u16string> folders, pages;
  TFileIter iter(Utf8ToWide(base) + u"*.*");
  for (bool more = iter.IsValid(); more; more = iter.FindNextFile()) {
    const std::u16string& name = iter.cFileName();
    if (name == u"." || name == u"..") continue;
    if (iter.IsDirectory()) {
      folders.push_back(name);
    } else if (IsPageFile(name)) {
      pages.push_back(name);
    }
  }
  if (folders.empty() && pages.empty()) return;
  SortNames(folders);
  SortNames(pages);
  int index = queue.AddDiskFolder(LastComponent(base), parent_index, 0);
  for (const std::u16string& page : pages) {
    queue.AddLoadJob(PathToFileUrl(base + WideToUtf8(page)), u"", index, u"");
    std::u16string stem = AsciiLower(page.substr(0, page.rfind(u'.')));
    // A folder saved beside its page holds that page's parts. For News.html both News_files and
    // news.files are dropped, whatever their case, so they are not imported as folders of their
    // own.
    std::erase_if(folders, [&](const std::u16string& sub) {
      std::u16string lower = AsciiLower(sub);
      return lower == stem + u"_files" || lower == stem + u".files";
    });
  }
  for (const std::u16string& sub : folders) {
    if (Cancelled(options)) return;
    ImportFolder(base + WideToUtf8(sub), index, queue, options);
  }
}

// Adds nothing to the queue when the path is none of the three kinds or the user cancels the Save
// dialog. For a folder either dialog flag shows the dialog here, before the scan; for a file only
// ShowDlgBefore does. UserTitle goes only to a single file or address.
TImportOutcome ImportFromDisk(const std::string& path, TLoadQueue& queue,
                              const TImportOptions& options) {
  TImportOutcome outcome;
  if (IsFolder(path)) {
    outcome.ClearIurl = true;
    if ((options.ShowDlgBefore || options.ShowDlgAfter) && options.ShowSaveDialog &&
        !options.ShowSaveDialog())
      return outcome;
    int root = queue.AddDiskFolder(u"", -1, 0);
    ImportFolder(path, root, queue, options);
  } else if (IsFile(path)) {
    if (options.ShowDlgBefore && options.ShowSaveDialog && !options.ShowSaveDialog())
      return outcome;
    int root = queue.AddDiskFolder(u"", -1, 0);
    queue.AddLoadJob(PathToFileUrl(path), options.UserTitle, root, u"");
  } else {
    std::u16string address = Utf8ToWide(path);
    std::u16string scheme = GetUrlScheme(address);
    if ((scheme == u"http:" || scheme == u"https:") && IsLoadableUrl(address)) {
      outcome.LoadMode = true;
      int root = queue.AddDiskFolder(u"", -1, 0);
      queue.AddLoadJob(address, options.UserTitle, root, u"");
    }
  }
  outcome.ManyLinks = queue.JobsForLoad().size() > 1;
  return outcome;
}

}  // namespace sorvane::mainwindow

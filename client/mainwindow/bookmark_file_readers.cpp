/*
 * Reads bookmarks from three sources, an HTML bookmark file, an Opera hotlist and a folder of .url
 * shortcuts, into one kind of tree. The two file formats are loaded whole, split into lines and
 * turned into open, add and close steps on a tree builder; the folder is walked recursively
 * instead. Limits on file size, text length, depth and number of entries bound the work for any
 * input. A source that cannot be read comes back with its Error set and is logged.
 */
#include "client/mainwindow/bookmark_file_readers.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/logger.h"
#include "common/string_functions.h"

namespace sorvane::mainwindow {

namespace {

namespace fs = std::filesystem;

// Shortcut files are a few lines; anything bigger is not one.
constexpr size_t kMaxShortcutFileSize = 64 * 1024;

// The cut is made before decoding, so the limit counts bytes, not characters.
std::u16string DecodeText(std::string_view bytes) {
  if (bytes.size() > kMaxBookmarkTextLength) bytes = bytes.substr(0, kMaxBookmarkTextLength);
  return AnsiOrUtf8ToStr(bytes);
}

// For titles from files, which may hold numeric entities. Addresses go through DecodeText alone
// and keep theirs as written.
std::u16string DecodeTitle(std::string_view bytes) {
  return DecodeNumericEntities(DecodeText(bytes));
}

// The lines are views into bytes, which must outlive them. A line break at the very end adds no
// empty line after it.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Strips control characters as well as blanks. The unsigned cast keeps bytes from 0x80 up, as in
// UTF-8 text, from counting as negative and being stripped.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The prefix must be given in lower case, since just the text is lowered.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

// Builds a tree from open, add and close steps, bounded in depth and size.
class TTreeBuilder {
 public:
  // The bottom of the stack is the root, which Close never takes off, so back() always has a node
  // to add to.
  TTreeBuilder() { stack_.emplace_back(); }
  bool Full() const { return entries_ >= kMaxBookmarkEntries; }
  void Add(TBookmarkNode node) {
    if (Full()) return;
    ++entries_;
    stack_.back().Children.push_back(std::move(node));
  }
  // Folders nested deeper than the bound are read into their parent.
  void Open(std::u16string caption) {
    if (Full()) return;
    // The stack also holds the root, so this allows kMaxBookmarkDepth open folders. A deeper one
    // is merely counted, so that its own Close can be matched later.
    if (stack_.size() > kMaxBookmarkDepth) {
      ++flattened_;
      return;
    }
    ++entries_;
    stack_.push_back(MakeBookmarkFolder(std::move(caption)));
  }
  void Close() {
    // Flattened folders are the innermost ones, so the next closes belong to them and must leave
    // the stack alone.
    if (flattened_ > 0) {
      --flattened_;
      return;
    }
    // A close too many is ignored. An HTML file's outermost list ends with such a one, as no
    // heading opened it.
    if (stack_.size() <= 1) return;
    // A folder joins its parent when it closes, with its children complete. Until then it lives on
    // the stack.
    TBookmarkNode done = std::move(stack_.back());
    stack_.pop_back();
    stack_.back().Children.push_back(std::move(done));
  }
  size_t Depth() const { return stack_.size() - 1 + flattened_; }
  // Folders still open at the end of the input are closed into their parents, so a file that
  // breaks off keeps what was read. The root is moved out, so the builder is spent afterwards.
  TBookmarkNode Finish() {
    flattened_ = 0;
    while (stack_.size() > 1) Close();
    return std::move(stack_.front());
  }

 private:
  std::vector<TBookmarkNode> stack_;
  size_t flattened_ = 0;
  size_t entries_ = 0;
};

TBookmarkRead Failed(std::string error) {
  LogTextA("Bookmarks: " + error);
  TBookmarkRead read;
  read.Error = std::move(error);
  return read;
}

// The caller has made sure that the line holds HREF. A line with HREF="x y" ID="1">Site</A> gives
// the address "x y" and the title "Site".
void ParseHtmlAnchor(std::string_view line, TTreeBuilder& tree) {
  size_t pos = line.find("HREF") + 4;
  char quote = 0;
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '"' || line[pos] == '\'' ||
                               line[pos] == '=' || line[pos] == '\t')) {
    if (line[pos] == '"' || line[pos] == '\'') quote = line[pos];
    ++pos;
  }
  // A quoted address runs to the same kind of quote. Without a quote, or when the closing one is
  // missing, it ends at the first blank or '>'.
  size_t end = quote != 0 ? line.find(quote, pos) : std::string_view::npos;
  if (end == std::string_view::npos) {
    end = line.find('>', pos);
    if (end == std::string_view::npos) end = line.size();
    size_t blank = line.find(' ', pos);
    if (blank < end) end = blank;
  }
  std::string_view url = line.substr(pos, end - pos);
  std::string_view title;
  // The search starts after the address, so a '>' inside a quoted address is not taken for the end
  // of the tag.
  size_t open = line.find('>', end);
  if (open != std::string_view::npos) {
    size_t close = line.find('<', open + 1);
    if (close == std::string_view::npos) close = line.size();
    title = line.substr(open + 1, close - open - 1);
  }
  tree.Add(MakeBookmark(DecodeTitle(title), DecodeText(url)));
}

}  // namespace

bool ReadBookmarkFile(const std::string& path, std::string& bytes, std::string& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "no file " + path;
    return false;
  }
  // Tested before the buffer is made, so the size of the file cannot force a huge allocation.
  if (static_cast<uint64_t>(info.st_size) > kMaxBookmarkFileSize) {
    error = "too big to read: " + path;
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  bytes.assign(static_cast<size_t>(info.st_size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk since stat, so the buffer is cut to what was really read.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return true;
}

// Each line gives at most one step, and tags are matched in upper case. The heading opens the
// folder and </DL closes it; the opening <DL is not looked at.
TBookmarkRead ParseBookmarkHtml(std::string_view bytes) {
  TTreeBuilder tree;
  for (std::string_view line : SplitLines(bytes)) {
    if (tree.Full()) break;
    if (size_t h3 = line.find("<H3"); h3 != std::string_view::npos) {
      // Searching from the heading skips the '>' of a tag before it, so <DT><H3 ID="1">News</H3>
      // gives "News".
      size_t open = line.find('>', h3);
      if (open == std::string_view::npos) continue;
      size_t close = line.find('<', open + 1);
      if (close == std::string_view::npos) close = line.size();
      tree.Open(DecodeTitle(line.substr(open + 1, close - open - 1)));
    } else if (line.find("</DL") != std::string_view::npos) {
      tree.Close();
    } else if (line.find("<HR") != std::string_view::npos) {
      tree.Add(MakeBookmarkSeparator());
    } else if (line.find("<A ") != std::string_view::npos &&
               line.find("HREF") != std::string_view::npos) {
      ParseHtmlAnchor(line, tree);
    }
  }
  TBookmarkRead read;
  read.Root = tree.Finish();
  return read;
}

TBookmarkRead ReadBookmarkHtml(const std::string& path) {
  std::string bytes;
  std::string error;
  if (!ReadBookmarkFile(path, bytes, error)) return Failed(error);
  return ParseBookmarkHtml(bytes);
}

TBookmarkRead ParseOperaHotlist(std::string_view bytes) {
  std::vector<std::string_view> lines = SplitLines(bytes);
  TTreeBuilder tree;
  size_t i = 0;
  // The "NAME=" and "URL=" lines of the entry that starts before line i.
  auto read_fields = [&](std::string& name, std::string& url, bool& ended) {
    for (; i < lines.size(); ++i) {
      std::string_view line = Trim(lines[i]);
      // The index stays on this line, so a "#" line is read by the outer loop as the next entry.
      if (line.empty() || line.front() == '#') return;
      if (line == "-") {
        ended = true;
        // The "-" is used up here and reported through ended, so that the outer loop does not
        // close a second folder for it.
        ++i;
        return;
      }
      if (StartsWithNoCase(line, "name=")) name = std::string(line.substr(5));
      if (StartsWithNoCase(line, "url=")) url = std::string(line.substr(4));
    }
  };
  while (i < lines.size() && !tree.Full()) {
    std::string_view line = Trim(lines[i++]);
    if (line == "-") {
      tree.Close();
    } else if (StartsWithNoCase(line, "#folder")) {
      std::string name = " ";
      std::string url;
      bool ended = false;
      read_fields(name, url, ended);
      tree.Open(DecodeTitle(name));
      if (ended) tree.Close();
    } else if (StartsWithNoCase(line, "#url")) {
      std::string name = " ";
      std::string url = " ";
      bool ended = false;
      read_fields(name, url, ended);
      tree.Add(MakeBookmark(DecodeTitle(name), DecodeText(url)));
      // The "-" closes the folder around the bookmark, so it must come after the Add, or the
      // bookmark would land one level too high.
      if (ended) tree.Close();
    }
  }
  TBookmarkRead read;
  read.Root = tree.Finish();
  return read;
}

TBookmarkRead ReadOperaHotlist(const std::string& path) {
  std::string bytes;
  std::string error;
  if (!ReadBookmarkFile(path, bytes, error)) return Failed(error);
  return ParseOperaHotlist(bytes);
}

// Positions found in the lowered copy are used on the original bytes, which keeps the case of the
// address.
std::string UrlOfShortcut(std::string_view bytes) {
  std::string lower = AsciiLower(bytes);
  for (size_t pos = lower.find("url="); pos != std::string::npos;
       pos = lower.find("url=", pos + 1)) {
    // The key must follow a line break, so "BASEURL=" is passed over.
    if (pos == 0 || (lower[pos - 1] != '\n' && lower[pos - 1] != '\r')) continue;
    std::string_view rest = bytes.substr(pos + 4);
    // The length is given because the list starts with a zero byte, which would otherwise end it
    // at once.
    size_t end = rest.find_first_of(std::string_view("\0\r\n", 3));
    return std::string(rest.substr(0, end));
  }
  return {};
}

namespace {

// Directory order is unspecified, so names are collected and sorted first; folders then come
// before shortcuts. The entries count is shared by all levels and bounds the whole tree, not one
// folder.
void ReadUrlFolderInto(const fs::path& folder, size_t depth, size_t& entries, TBookmarkNode& into) {
  std::error_code ec;
  std::set<std::string> folders;
  std::map<std::string, fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_directory(ec)) {
      folders.insert(name);
    } else if (name.size() > 4 && AsciiLower(name.substr(name.size() - 4)) == ".url") {
      files.emplace(name, it->path());
    }
  }
  for (const std::string& name : folders) {
    if (entries >= kMaxBookmarkEntries) return;
    ++entries;
    TBookmarkNode sub = MakeBookmarkFolder(DecodeText(name));
    // Deeper folders (a link to a parent, say) are not read.
    if (depth < kMaxBookmarkDepth) ReadUrlFolderInto(folder / name, depth + 1, entries, sub);
    into.Children.push_back(std::move(sub));
  }
  std::set<std::u16string> captions;
  for (const auto& [name, path] : files) {
    if (entries >= kMaxBookmarkEntries) return;
    std::error_code size_ec;
    if (fs::file_size(path, size_ec) > kMaxShortcutFileSize || size_ec) continue;
    std::string bytes;
    std::string error;
    if (!ReadBookmarkFile(path.string(), bytes, error)) continue;
    std::string url = UrlOfShortcut(bytes);
    std::u16string caption = DecodeText(name.substr(0, name.size() - 4));
    // "a.url" and "a.URL" share the caption "a", and just the first in name order is kept. The
    // address is tested first, so a shortcut without one does not use up its caption.
    if (url.empty() || !captions.insert(caption).second) continue;
    ++entries;
    into.Children.push_back(MakeBookmark(caption, DecodeText(url)));
  }
}

}  // namespace

TBookmarkRead ReadUrlFolder(const std::string& path) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return Failed("no folder " + path);
  TBookmarkRead read;
  size_t entries = 0;
  ReadUrlFolderInto(path, 0, entries, read.Root);
  return read;
}

}  // namespace sorvane::mainwindow

/*
 * Holds the batch loader's queue and the text handling around it: list files become folder records
 * and jobs, paths become file addresses and back, and export names are cut to fit. Jobs point to
 * their folder record, and records to their parent, by index; records are only appended, so an
 * index stays valid. ParseLoadList shows the usual order: the root record, then for each line the
 * address, the scheme test, a record where the category differs, and the job.
 */
#include "client/mainwindow/load_queue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/folders.h"

namespace sorvane::mainwindow {
namespace {

std::string_view TrimBytes(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

// A whole decimal number with an optional sign, nothing around it.
template <typename Int>
bool ParseInt(std::string_view text, Int& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  // For a number with a tail, such as "12abc", value is already 12 when the answer is false, so
  // callers set their default again after a failure.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits the text into lines ended by CR LF, LF or CR; the last line may
// have no end. Every call moves pos forward.
std::string_view NextLine(std::string_view text, size_t& pos) {
  size_t end = text.find_first_of("\r\n", pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view line = text.substr(pos, end - pos);
  pos = end;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  return line;
}

bool IsUnreservedPathByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// On an empty queue with category 5, the call ("News", -1, 0) first makes the unnamed root as
// record 0 with category 5, then News as record 1 below it, and returns 1. The first record
// ignores parent_index; later ones store it as given.
int TLoadQueue::AddDiskFolder(std::u16string_view name, int parent_index, int cat_id) {
  std::u16string trimmed(TrimView(name));
  if (folders_.empty() && !trimmed.empty() && cat_id == 0) {
    folders_.push_back({u"", cat_id_, -1});
    parent_index = 0;
  }
  TDiskFolder folder{trimmed, cat_id, parent_index};
  if (folders_.empty()) {
    folder.CatId = cat_id != 0 ? cat_id : cat_id_;
    folder.ParentIndex = -1;
  }
  folders_.push_back(std::move(folder));
  return static_cast<int>(folders_.size()) - 1;
}

void TLoadQueue::AddLoadJob(std::u16string_view url, std::u16string_view title, int folder_index,
                            std::u16string_view description) {
  std::u16string address(url);
  if (address.size() > 5 && AsciiLower(address.substr(0, 5)) == u"feed:" &&
      !GetUrlScheme(std::u16string_view(address).substr(5)).empty())
    address.erase(0, 5);
  jobs_.push_back({address, std::u16string(title), std::u16string(description), folder_index});
}

// Climbs from each job towards the root and stops at a record already marked, since its ancestors
// were marked with it. With parents -1, 0, 1, 0, a job in record 2 marks 2, 1 and 0, and record 3
// stays false.
std::vector<bool> TLoadQueue::FoldersInUse() const {
  std::vector<bool> used(folders_.size(), false);
  for (const TItemLoad& job : jobs_) {
    // Every step marks a new record, so the walk up always ends.
    for (int index = job.DiskFolderIndex;
         index >= 0 && index < static_cast<int>(used.size()) && !used[static_cast<size_t>(index)];
         index = folders_[static_cast<size_t>(index)].ParentIndex)
      used[static_cast<size_t>(index)] = true;
  }
  return used;
}

// Encodes byte by byte, so "/a b" becomes "/a%20b" after the prefix. The percent sign is encoded
// too, which keeps a name containing "%20" from being decoded into a blank later.
std::u16string PathToFileUrl(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, as a negative char would index outside kHex.
  for (unsigned char c : path) {
    if (IsUnreservedPathByte(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return Utf8ToWide(out);
}

std::string FileUrlToLocalPath(std::u16string_view url) {
  if (url.size() < 5 || AsciiLower(url.substr(0, 5)) != u"file:") return "";
  std::u16string_view rest = url.substr(5);
  if (rest.substr(0, 2) == u"//") {
    rest.remove_prefix(2);
    size_t slash = rest.find(u'/');
    std::u16string host(rest.substr(0, slash));
    if (!host.empty() && AsciiLower(host) != u"localhost") return "";
    rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash);
  }
  if (rest.empty() || rest.front() != u'/') return "";
  // Cut before decoding, so an encoded ? or # stays part of the file name.
  rest = rest.substr(0, rest.find_first_of(u"?#"));
  // Escapes name bytes of the UTF-8 path.
  std::string bytes = WideToUtf8(rest);
  std::string path;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it is; %20 gives 2 * 16 + 0 = 32,
    // a blank.
    if (bytes[i] == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 &&
        HexValue(bytes[i + 2]) >= 0) {
      path.push_back(static_cast<char>(HexValue(bytes[i + 1]) * 16 + HexValue(bytes[i + 2])));
      i += 2;
    } else {
      path.push_back(bytes[i]);
    }
  }
  // A decoded NUL would cut the path where the system reads it.
  if (path.find('\0') != std::string::npos) return "";
  while (path.size() > 1 && path[0] == '/' && path[1] == '/') path.erase(0, 1);
  return path;
}

std::u16string AddressOfListLine(std::u16string_view line) {
  if (!line.empty() && line.front() == u'/') return PathToFileUrl(WideToUtf8(line));
  return std::u16string(line);
}

bool IsLoadableUrl(std::u16string_view url) {
  std::u16string scheme = GetUrlScheme(url);
  return !scheme.empty() && scheme != u"ftp:";
}

bool IsOwnTemporaryList(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string name = path.substr(slash + 1);
  // The maker's names: the prefix and what mkstemp put for "XXXXXX".
  if (name.size() != 9 || name.compare(0, 3, "zqf") != 0) return false;
  for (size_t i = 3; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  struct stat info {};
  // lstat looks at the link itself, so a link fails the regular-file test whatever it points to.
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
    return false;
  using TPath = std::unique_ptr<char, decltype(&free)>;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  // With a null buffer realpath allocates its result, hence the free, and it gives null on
  // failure. Both sides are resolved so that a temporary folder reached through a link still
  // matches; a file in a sub-folder of it does not.
  const TPath real_folder(realpath(folder.c_str(), nullptr), &free);
  const TPath real_temp(realpath(platform::TempFolder().c_str(), nullptr), &free);
  return real_folder && real_temp && std::string(real_folder.get()) == real_temp.get();
}

void ParseLoadList(std::string_view text, TLoadQueue& queue) {
  // Folder 0 below means this record, so the queue has to be empty at the start.
  queue.AddDiskFolder(u"", -1, 0);
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextLine(text, pos);
    if (TrimBytes(line).empty()) continue;
    int cat = 0;
    std::string_view address = line;
    size_t blank = line.find(' ');
    if (blank != std::string_view::npos && ParseInt(line.substr(0, blank), cat)) {
      address = line.substr(blank + 1);
    } else {
      cat = 0;
    }
    std::u16string url = AddressOfListLine(Utf8ToWide(TrimBytes(address)));
    std::u16string title;
    // Looks one line ahead through a copy of pos. Only a title moves pos on; any other line is
    // read next as an address.
    size_t next = pos;
    std::string_view following = next < text.size() ? NextLine(text, next) : std::string_view();
    if (following.substr(0, 6) == "Title=") {
      title = Utf8ToWide(TrimBytes(following.substr(6)));
      pos = next;
    }
    // Tested after the title was taken, so the title of a skipped address is not read as an
    // address itself.
    if (!IsLoadableUrl(url)) continue;
    int folder = 0;
    // With the queue's category 5, a line starting with 7 gets a new record of category 7 below
    // the root, while one with 5 or no number goes into the root. A category that comes twice gets
    // two records.
    if (cat != 0 && cat != queue.CatId()) folder = queue.AddDiskFolder(u"", 0, cat);
    queue.AddLoadJob(url, title, folder, u"");
  }
}

std::vector<TPrintJob> ParsePrintList(std::string_view text) {
  std::vector<TPrintJob> jobs;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = NextLine(text, pos);
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    TPrintJob job;
    // Sets 2 again because a failed parse may have stored part of the number: "3x 40" gives folder
    // 2 and item 40.
    if (!ParseInt(line.substr(0, blank), job.FolderId)) job.FolderId = 2;
    if (ParseInt(TrimBytes(line.substr(blank + 1)), job.ItemId)) jobs.push_back(job);
  }
  return jobs;
}

std::string ImportPathArgument(std::u16string_view arg) {
  if (GetUrlScheme(arg) == u"file:") return FileUrlToLocalPath(arg);
  return WideToUtf8(arg);
}

// Lengths count UTF-16 units. limit and reserve add up to 258, so a cut name just fits: an HTML
// name of 64 in a folder of 200 makes 282 and is cut to 40, and 200 + 40 + 18 = 258. For other
// types a name of 60 there is cut to 52. An HTML folder of 240 or more leaves no room and gives
// nullopt, as does an empty name.
std::optional<std::u16string> CutExportName(std::u16string_view folder, std::u16string_view name,
                                            bool html) {
  std::u16string cut(name);
  const int64_t reserve = html ? 18 : 6;
  const int64_t limit = html ? 240 : 252;
  if (html && cut.size() > 64) cut.resize(64);
  const int64_t folder_len = static_cast<int64_t>(folder.size());
  if (folder_len + static_cast<int64_t>(cut.size()) + reserve > 258) {
    const int64_t room = limit - folder_len;
    if (room <= 0) return std::nullopt;
    if (static_cast<int64_t>(cut.size()) > room) cut.resize(static_cast<size_t>(room));
  }
  if (cut.empty()) return std::nullopt;
  return cut;
}

}  // namespace sorvane::mainwindow

/*
 * Finds icons in two separate sources: the items stored in a base, and the icon theme folders of
 * the desktop. For a file name, glob patterns give a MIME type, the type gives a list of icon
 * names, and each name is searched for as a PNG through a chain of themes. The PNG found is then
 * either wrapped as an icon file or drawn into a BMP. Each step reports failure as an empty string
 * or list, which the next one passes on. The theme part keeps nothing between calls, so each
 * lookup reads the indexes and MIME lists from disk again.
 */
#include "server/tasks/site_and_file_icons.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/bitmap.h"
#include "common/picture_codec.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/folders.h"
#include "server/base/base.h"
#include "server/base/cat_list.h"

namespace sorvane {
namespace {

// Theme pictures larger than this are not read: a file icon is drawn at 16.
constexpr int64_t kMaxIconFileSize = 1 << 20;
// Inherited themes followed at most (a loop of Inherits lines ends here).
constexpr size_t kMaxThemes = 16;

// "scheme://host:port" in lower case; empty for an address without a host.
std::u16string SiteOf(std::u16string_view url) {
  std::u16string scheme, host, path, port;
  SplitUrlEx(url, scheme, host, path, port);
  // StoredSiteIcon takes the empty result as its cue to return before walking the base.
  if (scheme.empty() || host.empty()) return {};
  std::u16string site = scheme + u"//" + host;
  if (!port.empty()) site += u":" + port;
  // Both sides of the comparison in StoredSiteIcon come through here, so a plain == is enough
  // there.
  for (char16_t& ch : site) ch = AsciiLower(ch);
  return site;
}

// An item's icon is kept as a "data:" address; older bases hold the bytes.
std::string StoredIconBytes(const std::string& icon) {
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // text between "data:" and the comma is not looked at: "data:image/png;base64,iVBO" decodes just
  // "iVBO".
  if (icon.rfind("data:", 0) != 0) return icon;
  const size_t comma = icon.find(',');
  if (comma == std::string::npos) return icon;
  return Base64Decode(std::string_view(icon).substr(comma + 1));
}

// A file that can't be opened and one over the limit both give an empty string. The size is tested
// after each block, so at most one 8192-byte block beyond the limit is held.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes;
  char buffer[8192];
  // The last, partly filled block makes read() fail although bytes arrived; gcount() keeps that
  // tail from being lost. The read after it delivers 0 bytes and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<size_t>(in.gcount()));
    if (static_cast<int64_t>(bytes.size()) > kMaxIconFileSize) return {};
  }
  return bytes;
}

// A file that can't be opened gives no lines, which MimeTypeOfName uses to fall back from one
// database file to the other.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Empty parts in the middle are kept, but a trailing one is not: "a,,b," gives "a", "" and "b".
// Callers have to skip the empty ones themselves.
std::vector<std::string> Split(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, delimiter)) parts.push_back(part);
  return parts;
}

// Only "/" separates folders: "docs/a.pdf" gives "a.pdf", and a name ending in "/" gives an empty
// string.
std::string LastNameOf(std::u16string_view file_name) {
  std::string name = WideToUtf8(file_name);
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

// --- icon themes ---------------------------------------------------------------

struct TThemeDir {
  std::string path;  // relative to the theme folder
  int size = 0;
  // The inclusive range of sizes the folder serves, worked out by ReadTheme from the folder's
  // Type.
  int min_size = 0;
  int max_size = 0;
};

// How far a folder's pictures are from 16 pixels, by its size rules.
int DistanceFrom16(const TThemeDir& dir) {
  // A range of 20 to 24 is 20 - 16 = 4 away, a fixed 8 is 16 - 8 = 8 away, and a scalable 16 to
  // 512 is 0 away.
  if (16 >= dir.min_size && 16 <= dir.max_size) return 0;
  return 16 < dir.min_size ? dir.min_size - 16 : 16 - dir.max_size;
}

// FindIconPng tries each folder of dirs under each of the roots, because one theme can be spread
// over several data folders.
struct TTheme {
  std::vector<std::string> roots;  // "<data folder>/icons/<name>" that exist
  std::vector<TThemeDir> dirs;     // MIME type folders, closest to 16 first
  std::vector<std::string> inherits;
};

// Leading digits are enough, so "48px" gives 48. Text without digits, a negative number or one
// above 4096 gives the fallback; the bound also keeps the threshold sums in ReadTheme far from
// overflow.
int ToInt(const std::string& text, int fallback) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || value < 0 || value > 4096) return fallback;
  return static_cast<int>(value);
}

// A theme's index: the first index.theme among the data folders describes
// it; its folders are looked for under every data folder's copy.
bool ReadTheme(const std::string& name, TTheme& theme) {
  // Names also come from the Inherits lines of theme files, so a name that would lead out of the
  // "icons" folder is refused.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return false;
  bool have_index = false;
  std::map<std::string, std::map<std::string, std::string>> sections;
  for (const std::string& data : platform::DataFolders()) {
    const std::string root = data + "/icons/" + name;
    std::ifstream probe(root + "/index.theme");
    if (!probe) continue;
    theme.roots.push_back(root);
    if (have_index) continue;
    have_index = true;
    std::string section;
    for (const std::string& line : Lines(root + "/index.theme")) {
      if (line.empty() || line[0] == '#') continue;
      if (line.front() == '[' && line.back() == ']') {
        // "[16x16/mimetypes]" becomes "16x16/mimetypes", the same text the Directories line uses,
        // so a listed folder finds its own section by its path.
        section = line.substr(1, line.size() - 2);
        continue;
      }
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      // TrimView returns a view into the temporary substring, which lives only until the end of
      // this statement, so it must be copied into a string here. A key given twice keeps its last
      // value.
      sections[section][std::string(TrimView(line.substr(0, eq)))] =
          std::string(TrimView(line.substr(eq + 1)));
    }
  }
  if (!have_index) return false;
  // This reference stays valid while the loop below adds entries to sections, because inserting
  // into a std::map does not move existing elements.
  const auto& head = sections["Icon Theme"];
  if (auto it = head.find("Inherits"); it != head.end()) theme.inherits = Split(it->second, ',');
  if (auto it = head.find("Directories"); it != head.end()) {
    for (const std::string& path : Split(it->second, ',')) {
      if (path.empty() || path.find("..") != std::string::npos) continue;
      auto& keys = sections[path];
      // A folder that states no Context is kept; one that states another Context is dropped.
      if (keys.count("Context") != 0 && keys["Context"] != "MimeTypes") continue;
      TThemeDir dir;
      dir.path = path;
      dir.size = ToInt(keys["Size"], 0);
      // A folder listed without a section of its own gets an empty one from the lookup above, and
      // so ends here with size 0.
      if (dir.size <= 0) continue;
      const std::string type = keys.count("Type") ? keys["Type"] : "Threshold";
      if (type == "Fixed") {
        dir.min_size = dir.max_size = dir.size;
      } else if (type == "Scalable") {
        dir.min_size = ToInt(keys["MinSize"], dir.size);
        dir.max_size = ToInt(keys["MaxSize"], dir.size);
      } else {
        // Size 16 with the default threshold of 2 serves 14 to 18.
        const int threshold = ToInt(keys["Threshold"], 2);
        dir.min_size = dir.size - threshold;
        dir.max_size = dir.size + threshold;
      }
      theme.dirs.push_back(dir);
    }
  }
  // The stable sort keeps the index's own order among folders that are equally far from 16.
  std::stable_sort(theme.dirs.begin(), theme.dirs.end(), [](const auto& a, const auto& b) {
    return DistanceFrom16(a) < DistanceFrom16(b);
  });
  return true;
}

// The desktop's theme ("default", as the icon theme rules name the user's
// choice) and those it inherits, then "hicolor", which every theme falls
// back to.
std::vector<TTheme> ThemeChain() {
  std::vector<TTheme> chain;
  std::vector<std::string> names;
  std::vector<std::string> pending{"default"};
  // New parents go to the end of pending, so all direct parents of a theme come before its
  // grandparents. Only themes that could be read count towards the limit; a name that can't be
  // read adds nothing to pending, so the loop still ends.
  while (!pending.empty() && names.size() < kMaxThemes) {
    const std::string name = std::string(TrimView(pending.front()));
    pending.erase(pending.begin());
    // "hicolor" is left out wherever it is inherited, since it is added once at the very end.
    if (name == "hicolor" || std::find(names.begin(), names.end(), name) != names.end()) continue;
    TTheme theme;
    if (!ReadTheme(name, theme)) continue;
    names.push_back(name);
    // The inherited names must be copied before the move below empties the theme.
    pending.insert(pending.end(), theme.inherits.begin(), theme.inherits.end());
    chain.push_back(std::move(theme));
  }
  TTheme hicolor;
  if (ReadTheme("hicolor", hicolor)) chain.push_back(std::move(hicolor));
  return chain;
}

// The PNG of an icon name in the theme's MIME type folders, closest to 16
// pixels; pictures in other formats are passed over (we can't draw them).
std::string FindIconPng(const TTheme& theme, const std::string& icon) {
  // Size comes before place: a picture closer to 16 in a later root wins over a farther one in the
  // first root.
  for (const TThemeDir& dir : theme.dirs) {
    for (const std::string& root : theme.roots) {
      std::string bytes = ReadSmallFile(root + "/" + dir.path + "/" + icon + ".png");
      if (bytes.size() > 8 && bytes.compare(0, 4, "\x89PNG") == 0) return bytes;
    }
  }
  return {};
}

// The icon names tried for a type, most particular first.
std::vector<std::string> IconNamesFor(const std::string& mime) {
  // "application/pdf" gives "application-pdf", then the name that generic-icons lists for it, if
  // there is one, then "application-x-generic". For the generic names, the first data folder that
  // lists the type decides.
  std::vector<std::string> names;
  if (!mime.empty()) {
    std::string own = mime;
    std::replace(own.begin(), own.end(), '/', '-');
    names.push_back(own);
    for (const std::string& data : platform::DataFolders()) {
      bool found = false;
      for (const std::string& line : Lines(data + "/mime/generic-icons")) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.compare(0, colon, mime) != 0) continue;
        if (colon != mime.size()) continue;
        names.push_back(line.substr(colon + 1));
        found = true;
        break;
      }
      if (found) break;
    }
    const size_t slash = mime.find('/');
    if (slash != std::string::npos) names.push_back(mime.substr(0, slash) + "-x-generic");
  }
  names.push_back("application-x-generic");
  return names;
}

std::string IconPngFor(std::u16string_view file_name) {
  const std::vector<TTheme> chain = ThemeChain();
  // Names are the outer loop, so a particular icon in a fallback theme wins over a generic icon in
  // the user's own theme.
  for (const std::string& name : IconNamesFor(MimeTypeOfName(file_name))) {
    if (name.empty() || name.find('/') != std::string::npos) continue;
    for (const TTheme& theme : chain) {
      std::string png = FindIconPng(theme, name);
      if (!png.empty()) return png;
    }
  }
  return {};
}

// Low byte first whatever the machine's own order, as icon and BMP files need it: 0x1234 is
// written as 34 12.
void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A one-image icon file around PNG bytes, the form icon files hold large
// pictures in; IconTo16 reads it like any other.
std::string PngAsIconFile(const std::string& png, int width, int height) {
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  // The size fields are one byte wide, and 0 stands for 256.
  out.push_back(static_cast<char>(width >= 256 ? 0 : width));
  out.push_back(static_cast<char>(height >= 256 ? 0 : height));
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, static_cast<uint32_t>(png.size()));
  // The picture starts behind the 6-byte header and one 16-byte entry: 6 + 16 = 22. Another field
  // or entry would move it.
  Put32(out, 22);
  return out + png;
}

// A 24-bit bottom-up BMP file of the bitmap.
std::string BmpFileBytes(const TBitmap& bitmap) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in 16,
  // while 16 pixels take exactly 48.
  const uint32_t stride = (static_cast<uint32_t>(bitmap.Width()) * 3 + 3) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(bitmap.Height());
  std::string out = "BM";
  // 54 is the 14-byte file header plus the 40-byte information header.
  Put32(out, 54 + image);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(bitmap.Width()));
  Put32(out, static_cast<uint32_t>(bitmap.Height()));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, image);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  // The positive height in the header means the bottom row is stored first. Pixel bytes are copied
  // in the order the bitmap holds them, and the format reads them as blue, green, red.
  for (int32_t y = bitmap.Height() - 1; y >= 0; --y) {
    std::string row;
    for (int32_t x = 0; x < bitmap.Width(); ++x)
      row.append(reinterpret_cast<const char*>(bitmap.Pixel(x, y)), 3);
    row.resize(stride, '\0');
    out += row;
  }
  return out;
}

}  // namespace

std::string StoredSiteIcon(TBase& base, std::u16string_view url) {
  const std::u16string site = SiteOf(url);
  if (site.empty()) return {};
  // The first icon of the same site is only remembered, because a later item may still match the
  // page itself. Without such a match, every category gets loaded.
  std::string same_site;
  // Depth first over the whole tree; a category's items are read when first met.
  std::vector<TCat*> pending;
  for (TCat* top = base.cats().FirstChild(); top != nullptr; top = top->NextCat())
    pending.push_back(top);
  // pending is a stack taken from the back, so the order is turned round to visit the first
  // category first. Children are pushed in reverse for the same reason.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    TCat* cat = pending.back();
    pending.pop_back();
    std::vector<TCat*> children;
    for (TCat* child = cat->FirstChildCat(); child != nullptr; child = child->NextCat())
      children.push_back(child);
    pending.insert(pending.end(), children.rbegin(), children.rend());
    base.LoadCat(*cat);
    for (TItem* item : cat->items()) {
      if (item->IconMark() != mkCustom || item->Icon().empty()) continue;
      if (SameUrl(item->URL(), url)) return StoredIconBytes(item->Icon());
      // If a stored icon decodes to nothing, same_site stays empty and the next item of the site
      // gets its turn.
      if (same_site.empty() && SiteOf(item->URL()) == site)
        same_site = StoredIconBytes(item->Icon());
    }
  }
  return same_site;
}

std::string MimeTypeOfName(std::u16string_view file_name) {
  const std::string name = LastNameOf(file_name);
  if (name.empty()) return {};
  const std::string lower = AsciiLower(name);
  std::string best;
  int best_weight = -1;
  size_t best_length = 0;
  // The higher weight wins, then the longer pattern: at equal weight "*.tar.gz" beats "*.gz" for
  // "a.tar.gz". On a full tie the pattern met first stays.
  auto consider = [&](int weight, const std::string& mime, const std::string& glob,
                      bool case_sensitive) {
    if (mime.empty() || glob.empty()) return;
    const std::string& subject = case_sensitive ? name : lower;
    const std::string pattern = case_sensitive ? glob : AsciiLower(glob);
    if (fnmatch(pattern.c_str(), subject.c_str(), 0) != 0) return;
    if (weight > best_weight || (weight == best_weight && glob.size() > best_length)) {
      best = mime;
      best_weight = weight;
      best_length = glob.size();
    }
  };
  for (const std::string& data : platform::DataFolders()) {
    std::vector<std::string> lines = Lines(data + "/mime/globs2");
    // Where a data folder has a globs2 with any lines, its older globs file is not read. The best
    // match carries over from folder to folder, so all of them compete.
    if (!lines.empty()) {
      for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line, ':');
        if (fields.size() < 3) continue;
        const bool cs = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        consider(ToInt(fields[0], 50), fields[1], fields[2], cs);
      }
      continue;
    }
    for (const std::string& line : Lines(data + "/mime/globs")) {
      if (line.empty() || line[0] == '#') continue;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      // This format has no weights, so each pattern gets 50, the same value used for an unreadable
      // weight in globs2.
      consider(50, line.substr(0, colon), line.substr(colon + 1), false);
    }
  }
  return best;
}

std::string FileTypeIcon16(std::u16string_view file_name) {
  const std::string png = IconPngFor(file_name);
  if (png.empty()) return {};
  TBitmap probe;
  // The picture is decoded only to learn its size for the icon header and to drop one that can't
  // be decoded. The background colour does not reach the result, since IconTo16 gets the original
  // PNG.
  if (!DecodePictureOnBackground(png, 0xFFFFFF, probe)) return {};
  return IconTo16(PngAsIconFile(png, probe.Width(), probe.Height()));
}

std::string FileTypeIconStrip(std::u16string_view file_name) {
  const std::string png = IconPngFor(file_name);
  TBitmap picture;
  if (png.empty() || !DecodePictureOnBackground(png, 0xFFFFFF, picture)) return {};
  TBitmap strip;
  ResizeBitmap(16, 16, picture, strip);
  // Two headers of 54 bytes and 16 rows of 48 make a file of 822 bytes.
  return BmpFileBytes(strip);
}

}  // namespace sorvane

#include "server/base/base_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/app_settings.h"
#include "common/date_helpers.h"
#include "common/file_functions.h"
#include "common/file_iter.h"
#include "common/history_lists.h"
#include "common/json_data.h"
#include "common/logger.h"
#include "common/registry.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/code_pages.h"
#include "platform/file_faults.h"
#include "platform/folders.h"
#include "platform/safe_file.h"
#include "server/base/base_interface.h"
#include "server/base/cat_list.h"
#include "server/base/icon_marks.h"
#include "server/base/recent_cats.h"
#include "server/base/record_stream.h"

namespace sorvane {

// What one LoadBase call keeps while it reads the tree.
struct TBaseIO::TLoadState {
  int32_t MaxId = kLastTopCatId;
  bool OldIcons = false;
  bool OldLabels = false;
  TCat* LastCat = nullptr;
  // Sections handed out by the stream, to tell a complete read from one
  // that stopped early.
  int32_t Sections = 0;
};

namespace {

constexpr std::string_view kStreamHeader = "Stream 1.2 File\r\n";

std::string OsPath(const std::u16string& path) {
  return WideToUtf8(path);
}

// Dates of the last-save record have millisecond steps; saves in quick
// succession wait for the next step so that a later copy never carries the
// same date as an earlier one. The wait is bounded, in case the clock was
// set back.
std::atomic<TDateTime> g_last_save_stamp{0};

void WaitForNewerSaveDate() {
  const TDateTime last = g_last_save_stamp.load();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  while (NowLocal() <= last && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// Starts a memory stream's text with the last-save record.
void BeginDatText(TAnStream& stream) {
  WaitForNewerSaveDate();
  WriteLastSaveRecord(stream);
  g_last_save_stamp.store(NowLocal());
}

// The category's own record, written first in its pages.dat text.
void SaveCatHeaderRecord(TBaseStream& stream, TCat& cat) {
  TCatCont cat_cont;
  cat.ToContainer(cat_cont);
  cat_cont.level = 0;
  stream.SaveClass(cat_cont);
}

// One item's record: a page when it has content, else a bookmark.
void SaveItemRecord(TBaseStream& stream, const TItem& item) {
  if (item.HasContent()) {
    TPageCont page;
    item.ToContainer(page);
    stream.SaveClass(page);
  } else {
    TBookmarkCont bookmark;
    item.ToContainer(bookmark);
    stream.SaveClass(bookmark);
  }
}

// The item's record text, serialised only when the item changed since the
// last time.
const std::string& ItemRecordText(const TItem& item) {
  if (item.RecordText().empty()) {
    TBaseStream stream(scMemWrite, u"");
    SaveItemRecord(stream, item);
    item.KeepRecordText(stream.GetBufer());
  }
  return item.RecordText();
}

// The records of the category's items in their order, after head, and
// tail after them.
std::string ItemRecordsText(std::string head, const TCat& cat, const std::string& tail) {
  size_t size = head.size() + tail.size();
  for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) {
    size += ItemRecordText(*item).size();
  }
  head.reserve(size);
  for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) {
    head += item->RecordText();
  }
  head += tail;
  return head;
}

// An item file ends with a last-save record of its own: the items before it
// are complete. New items are appended after it, each time with such a
// record after them, so that an append cut off by a crash can be told from
// the items before it and dropped.
std::string ClosingRecordText() {
  TBaseStream stream(scMemWrite, u"");
  WriteLastSaveRecord(stream);
  return stream.GetBufer();
}

// The length of the part of an item file's text that ends with its last
// complete closing record; the whole text for a file without one (written
// before item files had it). closed tells which.
size_t ClosedLength(const std::string& text, bool& closed) {
  static constexpr std::string_view kClosing = "\r\n[Object]\r\nType=6\r\nDate=";
  closed = false;
  const size_t first_section = text.find("[Object]");
  size_t at = text.rfind(kClosing);
  while (at != std::string::npos && at + 2 != first_section) {
    size_t end = at + kClosing.size();
    if (end < text.size() && text[end] == '-') ++end;
    const size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > digits && text.compare(end, 2, "\r\n") == 0) {
      closed = true;
      return end + 2;
    }
    at = at == 0 ? std::string::npos : text.rfind(kClosing, at - 1);
  }
  return text.size();
}

// The fixed top category a level-0 record stands for, filled from it;
// nullptr for a record of any other category.
TCat* LoadTopCat(TCatList& cats, const TCatCont& cont, bool OldIcons) {
  const int32_t id = cont.id;
  if (id != kSorvaneCatId && id != kSavedItemsCatId && id != kAutoSavedCatId) return nullptr;
  TCat* cat = nullptr;
  if (!cats.FindCat(id, cat)) return nullptr;
  cat->FromContainer(cont);
  if (id == kSavedItemsCatId && OldIcons) cat->CheckCatIco();
  return cat;
}

// Every line a writer writes ends with CR LF; a file that does not was cut off.
bool IsCompleteText(const std::string& text) {
  return text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n';
}

// The number of section lines the reader will meet in text (same line rules:
// leading bytes below 0x21 and ">" skipped, "[object]" in any case).
int32_t CountSections(const std::string& text) {
  static constexpr std::string_view kSection = "[object]";
  int32_t count = 0;
  size_t pos = 0;
  const size_t size = text.size();
  while (pos < size) {
    while (pos < size && (static_cast<unsigned char>(text[pos]) < 0x21 || text[pos] == '>')) ++pos;
    if (pos >= size) break;
    size_t end = pos;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    if (end - pos >= kSection.size()) {
      bool same = true;
      for (size_t i = 0; i < kSection.size() && same; ++i) {
        char c = text[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == kSection[i];
      }
      if (same) ++count;
    }
    pos = end;
  }
  return count;
}

// The "(n)" of "stem(n).dat"; 0 for the plain name.
int32_t CopyNumber(const std::u16string& name) {
  size_t close = name.rfind(u')');
  size_t open = name.rfind(u'(');
  if (close == std::u16string::npos || open == std::u16string::npos || open > close) return 0;
  int32_t n = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (name[i] < u'0' || name[i] > u'9') return 0;
    n = n * 10 + (name[i] - u'0');
    if (n > 1000000) return 0;
  }
  return n;
}

int64_t ModifiedNanoseconds(const std::u16string& path) {
  struct stat st {};
  if (stat(OsPath(path).c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The file system stamps times from a coarse clock (a few milliseconds), so
// a file written just after another can carry the same time. Which of
// cats.dat and an item file was written last decides whether a category is
// counted again after a crash: the one written later is stamped just after
// the other when its own stamp isn't later. Its time afterwards (0 when
// unknown).
int64_t StampAfter(const std::u16string& path, int64_t after) {
  const int64_t own = ModifiedNanoseconds(path);
  if (own == 0 || own > after) return own;
  const int64_t wanted = after + 1;
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(wanted / 1000000000), wanted % 1000000000}};
  if (utimensat(AT_FDCWD, OsPath(path).c_str(), times, 0) != 0) return own;
  return wanted;
}

// One copy of a record-stream file, ranked by the newest-copy rule.
struct TDatCandidate {
  TDateTime date = -1;
  bool complete = false;
  int64_t modified = 0;
  int32_t number = 0;
  std::u16string path;

  bool NewerThan(const TDatCandidate& other) const {
    if (date != other.date) return date > other.date;
    if (complete != other.complete) return complete;
    if (modified != other.modified) return modified > other.modified;
    if (number != other.number) return number > other.number;
    return path > other.path;
  }
};

bool ReadCandidate(const std::u16string& path, TDatCandidate& candidate) {
  std::string text = LoadFileToAnsiStr(path);
  if (text.empty()) return false;
  candidate.complete = IsCompleteText(text);
  TContainersStream stream(std::move(text));
  if (!stream.okcreate() || stream.Eof()) return false;
  candidate.date = -1;
  try {
    while (!stream.Eof()) {
      std::unique_ptr<TClass> record = stream.LoadClass();
      if (auto* last_save = dynamic_cast<TLastSaveCont*>(record.get())) {
        candidate.date = last_save->date;
        break;
      }
    }
  } catch (const std::exception&) {
    // What was read stands: a file without a date ranks lowest.
  }
  candidate.modified = ModifiedNanoseconds(path);
  candidate.number = CopyNumber(FileNameOf(path));
  candidate.path = path;
  return true;
}

// The names of the files (not folders) of folder matching mask.
std::vector<std::u16string> MatchingFiles(const std::u16string& folder,
                                          const std::u16string& mask) {
  std::vector<std::u16string> names;
  TFileIter iter(folder + mask);
  if (!iter.IsValid()) return names;
  do {
    if (!iter.IsDirectory()) names.push_back(iter.fdata().cFileName);
  } while (iter.FindNextFile());
  return names;
}

// Temporary files that a killed save left behind (".cats.dat.XXXXXX").
void RemoveStaleTemporaries(const std::u16string& folder, const std::u16string& stem) {
  for (const std::u16string& name : MatchingFiles(folder, u"." + stem + u"*.dat.*")) {
    ForceDeleteFile(folder + name);
  }
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" + ext: the name a save gives an
// item's archive, thumbnail or icon.
bool IsItemFileName(const std::u16string& name, std::u16string_view ext) {
  if (name.size() != 36 + ext.size() || std::u16string_view(name).substr(36) != ext) return false;
  for (size_t i = 0; i < 36; ++i) {
    const char16_t c = name[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex =
        (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (dash ? c != u'-' : !hex) return false;
  }
  return true;
}

constexpr std::u16string_view kUnsavedSuffix = u".unsaved";

// The folders that hold a category's archives: its own, or for a day
// category its hour folders ("00" to "23").
std::vector<std::u16string> ArchiveFolders(TCat& cat) {
  const std::u16string folder = cat.FullName();
  if (dynamic_cast<TAutoDayCat*>(&cat) == nullptr) return {folder};
  std::vector<std::u16string> folders;
  TFileIter iter(folder + u"*");
  if (!iter.IsValid()) return folders;
  do {
    const std::u16string& name = iter.cFileName();
    if (iter.IsDirectory() && !iter.IsSymLink() && name.size() == 2 && name[0] >= u'0' &&
        name[0] <= u'9' && name[1] >= u'0' && name[1] <= u'9') {
      folders.push_back(folder + name + u"/");
    }
  } while (iter.FindNextFile());
  return folders;
}

// A new page's archive has a mark beside it (UnsavedArchivePath) from
// before its file is made until its record is stored. A save killed in
// between leaves the mark: with a stored record it only goes; without one no
// save of that archive ever completed, and the archive goes with it and its
// thumbnail, but only when the whole item file was read. Every other file
// stays: an archive without a record and without a mark is the check's to
// adopt.
void FinishUnsavedArchives(TCat& cat, bool whole) {
  std::vector<std::pair<std::u16string, std::u16string>> marks;  // folder, name
  for (const std::u16string& folder : ArchiveFolders(cat)) {
    for (const std::u16string& name :
         MatchingFiles(folder, u".*" + std::u16string(kUnsavedSuffix))) {
      if (IsUnsavedArchiveName(name)) marks.emplace_back(folder, name);
    }
  }
  if (marks.empty()) return;
  std::vector<std::u16string> named;
  for (TItem* item : cat.items()) {
    const std::u16string archive = item->ZQAFullName();
    if (!archive.empty()) named.push_back(archive);
    const std::u16string thumb = item->ThumbFullName();
    if (!thumb.empty()) named.push_back(thumb);
  }
  std::sort(named.begin(), named.end());
  auto is_named = [&named](const std::u16string& path) {
    return std::binary_search(named.begin(), named.end(), path);
  };
  for (const auto& [folder, name] : marks) {
    const std::u16string mark = folder + name;
    const std::u16string archive = folder + name.substr(1, name.size() - 1 - kUnsavedSuffix.size());
    if (!is_named(archive)) {
      if (!whole) continue;
      LogText(u"Removing the archive of a save that never completed: " + archive);
      ForceDeleteFile(archive);
      const std::u16string thumb = ChangeExtToJpg(archive);
      if (!is_named(thumb)) ForceDeleteFile(thumb);
    }
    ForceDeleteFile(mark);
  }
}

// After the records of new pages were stored: their marks go. A mark that a
// crash keeps beside a stored record only goes at the next load.
void ClearUnsavedMarks(const std::vector<TItem*>& pages) {
  for (const TItem* page : pages) {
    const std::u16string archive = page->ZQAFullName();
    if (!archive.empty()) ::unlink(OsPath(UnsavedArchivePath(archive)).c_str());
  }
}

// A line as the writer writes it: a section line, or key=value with a key
// of letters, digits and "_". Lines are split as the reader splits them.
bool IsWriterLine(std::string_view line, bool& section) {
  static constexpr std::string_view kSection = "[object]";
  section = false;
  if (line.size() == kSection.size()) {
    section = true;
    for (size_t i = 0; i < kSection.size() && section; ++i) {
      char c = line[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      section = c == kSection[i];
    }
    if (section) return true;
  }
  const size_t equals = line.find('=');
  if (equals == 0 || equals == std::string_view::npos) return false;
  for (size_t i = 0; i < equals; ++i) {
    const char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

// True when bytes that no writer wrote lie among the records: a line of no
// record's form, a section that does not start with its type, or a key twice
// in one section (two records run together). The reader skips such lines
// without a word, so a file that reads through can still have lost records.
bool HasForeignLines(const std::string& text) {
  const size_t size = text.size();
  size_t pos = text.find('\n');
  if (pos == std::string::npos) return false;  // the header line only
  std::vector<std::string_view> keys;
  bool in_section = false;
  bool first_line = false;
  while (pos < size) {
    while (pos < size && (static_cast<unsigned char>(text[pos]) < 0x21 || text[pos] == '>')) ++pos;
    if (pos >= size) break;
    size_t end = pos;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line(text.data() + pos, end - pos);
    pos = end;
    bool section = false;
    if (!IsWriterLine(line, section)) return true;
    if (section) {
      in_section = true;
      first_line = true;
      keys.clear();
      continue;
    }
    const std::string_view key = line.substr(0, line.find('='));
    if (in_section && first_line && key != "Type") return true;
    first_line = false;
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
    keys.push_back(key);
  }
  return false;
}

// Keeps a file that was read only in part under a name no save deletes
// ("pages.dat.partial", then numbered). A copy with the same text that an
// earlier open kept is enough. True when the copy is on disk.
bool KeepAside(const std::u16string& file, const std::string& text) {
  const std::u16string folder = FolderOf(file);
  for (const std::u16string& name : MatchingFiles(folder, FileNameOf(file) + u"*.partial")) {
    if (LoadFileToAnsiStr(folder + name) == text) {
      LogText(u"Read in part: " + file + u", kept already as " + folder + name);
      return true;
    }
  }
  std::u16string aside = UniqueFileName(file + u".partial");
  bool ok = platform::SaveFileSafely(OsPath(aside), text);
  LogText(u"Read in part: " + file + (ok ? u", kept as " + aside : u", could not keep a copy"));
  return ok;
}

}  // namespace

// --- File helpers ---------------------------------------------------------------

std::u16string FindNewestDatFile(const std::u16string& folder, const std::u16string& mask) {
  bool chosen = false;
  TDatCandidate best;
  for (const std::u16string& name : MatchingFiles(folder, mask)) {
    TDatCandidate candidate;
    if (!ReadCandidate(folder + name, candidate)) continue;
    if (!chosen || candidate.NewerThan(best)) {
      best = std::move(candidate);
      chosen = true;
    }
  }
  return chosen ? best.path : std::u16string();
}

bool ReadCatRecord(const std::u16string& folder, TCatCont& record) {
  const std::u16string file = FindNewestDatFile(folder, u"pages*.dat");
  if (file.empty()) return false;
  try {
    TBaseStream stream{LoadFileToAnsiStr(file)};
    while (stream.okcreate() && !stream.Eof()) {
      std::unique_ptr<TClass> loaded = stream.LoadClass();
      if (auto* cat = dynamic_cast<TCatCont*>(loaded.get())) {
        record = *cat;
        return true;
      }
    }
  } catch (const std::exception& error) {
    LogException(error, "ReadCatRecord");
  }
  return false;
}

void DeleteOtherDatFiles(const std::u16string& keep, const std::u16string& folder,
                         const std::u16string& mask) {
  bool removed = false;
  for (const std::u16string& name : MatchingFiles(folder, mask)) {
    if (folder + name != keep && ForceDeleteFile(folder + name)) removed = true;
  }
  // A folder that did not change needs no sync (opening a base loads every
  // category it shows).
  if (removed) platform::FsyncFolder(OsPath(folder));
}

bool WriteDatFile(const std::u16string& target, const std::string& records) {
  std::string text;
  text.reserve(kStreamHeader.size() + records.size());
  text.append(kStreamHeader);
  text.append(records);
  return platform::SaveFileSafely(OsPath(target), text);
}

bool FinishSafeSave(const std::u16string& target, const std::u16string& folder,
                    const std::u16string& stem) {
  // The new copy is on disk (WriteDatFile synced it and its folder) before
  // any older copy goes.
  DeleteOtherDatFiles(target, folder, stem + u"*.dat");
  const std::u16string main = folder + stem + u".dat";
  if (target == main) return true;
  if (FileOrFolderExists(main)) return false;
  // A rename within the folder is atomic: at every moment one complete copy
  // carries the newest date.
  if (!ForceMoveFile(target, main)) return false;
  platform::FsyncFolder(OsPath(folder));
  return true;
}

bool SaveDatFileSafely(const std::u16string& folder, const std::u16string& stem,
                       const std::string& records) {
  const std::u16string main = folder + stem + u".dat";
  // A rename over the old copy is atomic: at every moment stem.dat is one
  // whole copy, the old or the new one.
  const bool written = platform::SaveFileSafely(OsPath(main), [&records](int fd) {
    return platform::WriteAll(fd, kStreamHeader) && platform::WriteAll(fd, records);
  });
  if (!written) return false;
  // Copies that a cut-off save left beside it go only now that the new copy
  // is on disk.
  bool removed = false;
  for (const std::u16string& name : MatchingFiles(folder, stem + u"*.dat")) {
    if (folder + name == main) continue;
    ForceDeleteFile(folder + name);
    removed = true;
  }
  if (removed) platform::FsyncFolder(OsPath(folder));
  return true;
}

std::u16string UnsavedArchivePath(const std::u16string& archive) {
  const size_t slash = archive.rfind(u'/');
  const size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  return archive.substr(0, start) + u"." + archive.substr(start) + std::u16string(kUnsavedSuffix);
}

bool MarkArchiveUnsaved(const std::u16string& archive) {
  const int fd = platform::SysOpen(OsPath(UnsavedArchivePath(archive)).c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

void ClearUnsavedMark(const std::u16string& archive) {
  ::unlink(OsPath(UnsavedArchivePath(archive)).c_str());
}

bool IsUnsavedArchiveName(const std::u16string& name) {
  if (name.size() <= 1 + kUnsavedSuffix.size() || name[0] != u'.' ||
      !std::u16string_view(name).ends_with(kUnsavedSuffix)) {
    return false;
  }
  return IsItemFileName(name.substr(1, name.size() - 1 - kUnsavedSuffix.size()), u".zqa");
}

std::u16string NewArchiveName() {
  return NewGuidId() + u".zqa";
}

namespace {
std::u16string ChangeLastThree(const std::u16string& name, std::u16string_view ext) {
  if (name.empty()) return name;
  return name.substr(0, name.size() < 3 ? 0 : name.size() - 3) + std::u16string(ext);
}
}  // namespace

std::u16string ChangeExtToJpg(const std::u16string& name) {
  return ChangeLastThree(name, u"jpg");
}

std::u16string ChangeExtToIco(const std::u16string& name) {
  return ChangeLastThree(name, u"ico");
}

// --- Loading ----------------------------------------------------------------------

void TBaseIO::LoadBase(const std::u16string& PathName) {
  LogTextA("LoadCats+");
  BaseData.BasePath = WithTrailingSlash(PathName);
  PrepareFolder();
  AddTopCats();
  TLoadState state;
  RemoveStaleTemporaries(BaseData.BasePath, u"cats");
  std::u16string file = FindNewestDatFile(BaseData.BasePath, u"cats*.dat");
  if (file.empty()) {
    LogTextA("LoadCats2");
    BaseData.Loaded = true;
    BaseData.BaseId = NewGuidId();
    BaseData.LastNodeType = ntCat;
    BaseData.LastNodeCatId = kSavedItemsCatId;
    SaveCats(false);
  } else {
    LogTextA("LoadCats1");
    ReadCats(file, state);
  }
  MigrateToCommonFolder();
  BaseData.IconMarks->load(BaseData.BasePath);
  if (state.OldLabels) ImportLegacyMarkLabels();
  LogTextA("LoadCats-");
}

void TBaseIO::PrepareFolder() {
  const std::u16string& folder = BaseData.BasePath;
  ForceFolders(folder);
  // The read-only attribute only makes the Windows shell read Desktop.ini;
  // here it would take the write permission away, so the folder keeps it.
  std::u16string ini = folder + u"Desktop.ini";
  if (IsExistingFile(ini)) return;
  std::u16string program = Utf8ToWide(platform::ProgramFolder());
  program = WithTrailingSlash(program);
  std::string text = "[.ShellClassInfo]\r\nInfoTip=The Varnholt Sorvane Web pages store\r\n";
  text += "IconFile=" + platform::Utf16ToAnsi(program + u"zqserv") + "\r\n";
  text += "IconIndex=0\r\n";
  if (SaveBufToFile(ini, text.data(), text.size()) == 0) {
    SetFileAttr(ini, kFileAttributeHidden | kFileAttributeSystem);
  }
}

void TBaseIO::AddTopCats() {
  TCatList& cats = *BaseData.cats;
  for (int32_t id : kTopCatIds) {
    TCat* cat = nullptr;
    if (!cats.FindCat(id, cat)) cat = cats.AddTopCat(id);
    if (cat && (id == kAutoSavedCatId || id == kSavedItemsCatId)) ForceFolders(cat->FullName());
  }
}

bool TBaseIO::ReadCats(const std::u16string& file, TLoadState& state) {
  std::string text = LoadFileToAnsiStr(file);
  TBaseStream stream{std::string(text)};
  if (text.empty() || !stream.okcreate() || stream.Eof()) {
    LogText(u"Can't read " + file);
    return false;
  }
  BaseData.Loaded = true;
  TCatList& cats = *BaseData.cats;
  TCat* top = nullptr;
  bool stopped = false;
  try {
    std::unique_ptr<TClass> pending;
    while (pending || !stream.Eof()) {
      std::unique_ptr<TClass> record = std::move(pending);
      if (!record) {
        record = stream.LoadClass();
        ++state.Sections;
      }
      if (auto* base_cont = dynamic_cast<TBaseCont*>(record.get())) {
        BaseData.BaseId = base_cont->id;
        BaseData.FavCats->SetData(base_cont->FavCats);
        BaseData.FavCats->LastChanged = NowLocal();
        BaseData.HistoryCats->SetData(base_cont->HistoryCats);
        BaseData.LastNodeCatId = base_cont->CurCatId;
        if (base_cont->CurCatId != 0 && base_cont->CurItemId != 0) {
          BaseData.LastNodeType = ntItem;
          BaseData.LastNodeItemId = TItemId{base_cont->CurCatId, base_cont->CurItemId};
        } else {
          BaseData.LastNodeType = ntCat;
        }
        state.OldIcons = base_cont->version < 1120;
        state.OldLabels = base_cont->version < 1130;
      } else if (auto* cat_cont = dynamic_cast<TCatCont*>(record.get())) {
        if (cat_cont->level <= 0) {
          if (TCat* cat = LoadTopCat(cats, *cat_cont, state.OldIcons)) top = cat;
        } else {
          if (!top || (top->id() != kSavedItemsCatId && top->id() != kAutoSavedCatId)) {
            cats.FindCat(kSavedItemsCatId, top);
          }
          if (!top) break;
          int32_t level = cat_cont->level;
          pending = LoadSubtree(stream, *top, std::move(record), level,
                                top->id() == kAutoSavedCatId, state);
        }
      }
    }
  } catch (const std::exception& error) {
    LogException(error, "LoadCats");
    stopped = true;
  }
  if (!stopped && state.Sections < CountSections(text)) {
    LogText(u"LoadCats: reading stopped early in " + file);
    stopped = true;
  }
  if (!stopped && !IsCompleteText(text)) {
    LogText(u"LoadCats: " + file + u" is cut off");
    stopped = true;
  }
  if (!stopped && HasForeignLines(text)) {
    LogText(u"LoadCats: " + file + u" holds lines no save wrote");
    stopped = true;
  }
  if (BaseData.BaseId.empty()) TakeLegacyBaseSettings();
  BringBackMovedFolders();
  ForgetStaleCounts(ModifiedNanoseconds(file));
  if (stopped) {
    // Writing what was read over the file would lose every category after
    // the break for good: keep the original and leave the copies alone.
    if (!KeepAside(file, text)) CatsWriteBlocked = true;
    return true;
  }
  // Stores renumbered ids, de-duplicated titles, a new base id and the
  // current version.
  SaveCats(false);
  return true;
}

std::unique_ptr<TClass> TBaseIO::LoadSubtree(TAnStream& stream, TCat& parent,
                                             std::unique_ptr<TClass> pending, int32_t level,
                                             bool auto_kind, TLoadState& state) {
  while (pending) {
    if (auto* cat_cont = dynamic_cast<TCatCont*>(pending.get())) {
      AddLoadedCat(parent, *cat_cont, auto_kind, state);
    }
    pending.reset();
    if (stream.Eof()) break;
    pending = stream.LoadClass();
    ++state.Sections;
    auto* next = dynamic_cast<TCatCont*>(pending.get());
    if (!next) return nullptr;
    if (next->level > level && state.LastCat) {
      int32_t deeper = next->level;
      pending = LoadSubtree(stream, *state.LastCat, std::move(pending), deeper, auto_kind, state);
      next = dynamic_cast<TCatCont*>(pending.get());
      if (!next) return nullptr;
    }
    if (next->level < level) return pending;
  }
  return nullptr;
}

void TBaseIO::BringBackMovedFolders() {
  // A category's folder moves before cats.dat names its new place; a crash
  // between the two leaves cats.dat pointing at the old place. The folder,
  // named after the category's id, is then elsewhere in the base: it is
  // moved back where the records look for it.
  std::vector<TCat*> missing;
  std::vector<std::u16string> listed;
  for (TCat* cat : *BaseData.cats) {
    if (!IsListedCatId(cat->id()) || cat->id() <= kLastTopCatId || cat->FName().empty()) continue;
    listed.push_back(WithTrailingSlash(cat->FullName()));
    if (!IsExistingFolder(cat->FullName())) missing.push_back(cat);
  }
  if (missing.empty()) return;
  std::error_code error;
  const std::filesystem::path root(OsPath(BaseData.BasePath));
  for (TCat* cat : missing) {
    const std::string name = WideToUtf8(cat->FName());
    std::vector<std::filesystem::path> found;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (!it->is_directory(error) || it->is_symlink(error) || it->path().filename() != name) {
        continue;
      }
      const std::u16string path = WithTrailingSlash(Utf8ToWide(it->path().string()));
      // A folder another category's record names is that one's.
      if (std::find(listed.begin(), listed.end(), path) == listed.end())
        found.push_back(it->path());
    }
    if (found.size() != 1) continue;
    std::string target = OsPath(cat->FullName());
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    const std::string parent = std::filesystem::path(target).parent_path().string();
    if (!IsExistingFolder(Utf8ToWide(parent))) continue;
    if (platform::SysRename(found[0].c_str(), target.c_str()) != 0) continue;
    platform::FsyncFolder(parent);
    platform::FsyncFolder(found[0].parent_path().string());
    LogText(u"LoadCats: moved the folder of category " + IntToStr(cat->id()) + u" back from " +
            Utf8ToWide(found[0].string()));
  }
}

void TBaseIO::ForgetStaleCounts(int64_t CatsModified) {
  // A category's item count waits for the next write of cats.dat; an item
  // file written after cats.dat may hold items that the stored count misses
  // (a crash came before that write). Those categories are counted anew.
  for (TCat* cat : *BaseData.cats) {
    if (cat->Filled || cat->StoredItemCount() < 0) continue;
    if (cat->id() != kSavedItemsCatId && cat->id() <= kLastTopCatId) continue;
    const int64_t items = ModifiedNanoseconds(cat->FullName() + u"pages.dat");
    LatestItemsModified = std::max(LatestItemsModified, items);
    if (items > CatsModified) cat->ForgetStoredItemCount();
  }
}

void TBaseIO::AddLoadedCat(TCat& parent, TCatCont& record, bool auto_kind, TLoadState& state) {
  TCatList& cats = *BaseData.cats;
  int32_t same_title = 0;
  if (parent.HasChildCatWithTitle(record.Title, same_title)) {
    record.Title = parent.UnusedChildCatTitle(record.Title);
  }
  int32_t id = record.id;
  if (id != 0 && id <= kLastTopCatId) id += 100;
  if (id <= 0) id = state.MaxId + 1;
  TCat* taken = nullptr;
  while (cats.FindCat(id, taken)) ++id;
  state.MaxId = std::max(state.MaxId, id);
  record.id = id;
  TCatType kind = auto_kind ? (record.level == 1 ? ctAutoYM : ctAutoDay) : ctNormal;
  TCat* cat = cats.AddExists(&parent, id, kind);
  if (!cat) return;
  state.LastCat = cat;
  cat->FromContainer(record);
  if (state.OldIcons) cat->CheckCatIco();
}

void TBaseIO::TakeLegacyBaseSettings() {
  BaseData.BaseId = NewGuidId();
  BaseData.FavCats->SetData(GetAppSetStr(TAppSets::kFavCats));
  BaseData.FavCats->LastChanged = NowLocal();
  TRegistryHistoryList saved(kHistoryCatsMax, u"Save");
  saved.ReadData();
  BaseData.HistoryCats->Clear();
  for (auto it = saved.Items().rbegin(); it != saved.Items().rend(); ++it) {
    BaseData.HistoryCats->AddItem(*it);
  }
  BaseData.HistoryCats->Pack();
  int32_t cat_id = GetAppSetInt(TAppSets::kIELastCat);
  int32_t item_id = GetAppSetInt(TAppSets::kIELastItem);
  BaseData.LastNodeCatId = cat_id;
  if (cat_id != 0 && item_id != 0) {
    BaseData.LastNodeType = ntItem;
    BaseData.LastNodeItemId = TItemId{cat_id, item_id};
  } else {
    BaseData.LastNodeType = ntCat;
  }
}

void TBaseIO::LoadCat(TCat& cat) {
  if (cat.Filled) return;
  if (cat.id() != kSavedItemsCatId && cat.id() <= kLastTopCatId) return;
  const std::u16string folder = cat.FullName();
  RemoveStaleTemporaries(folder, u"pages");
  std::u16string file = FindNewestDatFile(folder, u"pages*.dat");
  if (file.empty()) {
    // Items of a new category that were added before its first save stay.
    LogText(u"No pages.dat " + IntToStr(cat.id()) + u" " + cat.Title());
    cat.Filled = true;
    return;
  }
  cat.ClearItems();
  std::string text = LoadFileToAnsiStr(file);
  bool closed = false;
  const size_t length = ClosedLength(text, closed);
  const bool cut_off = length < text.size();
  if (cut_off) {
    // Items appended by a save that a crash cut off: that save never
    // completed, and its record may be cut anywhere.
    LogText(u"Dropping a cut-off record at the end of " + file);
    text.resize(length);
  }
  TBaseStream stream{std::string(text)};
  int32_t seen = 0;
  int32_t sections = 0;
  bool stopped = false;
  bool renumbered = false;
  // The check of each loaded item below may change it (then the file must be
  // written whole).
  cat.StartItemFileRead();
  try {
    while (stream.okcreate() && !stream.Eof()) {
      std::unique_ptr<TClass> record = stream.LoadClass();
      ++sections;
      auto* item_cont = dynamic_cast<TItemCont*>(record.get());
      if (!item_cont) continue;
      int32_t id = item_cont->id;
      int index = 0;
      if (id <= 0 || cat.items().Find(static_cast<uint32_t>(id), index)) {
        id = seen + 1;
        renumbered = true;
      }
      seen = std::max(seen, id);
      TItem* item = dynamic_cast<TPageCont*>(record.get()) ? cat.items().AddExistsPage(id)
                                                           : cat.items().AddExistsBookmark(id);
      if (!item) continue;
      item->FromContainer(*item_cont);
      item->CheckIco();
    }
  } catch (const std::exception& error) {
    LogException(error, "LoadCat");
    stopped = true;
  }
  const bool whole =
      !stopped && sections >= CountSections(text) && IsCompleteText(text) && !HasForeignLines(text);
  FinishUnsavedArchives(cat, whole);
  if (!whole) {
    // The same rule as for cats.dat: the next save of this category must not
    // be the only copy left. Every record that could be read is kept.
    LogText(u"LoadCat: " + file + u" was read only in part");
    KeepAside(file, text);
  } else {
    // A whole newest copy beside others is a save that was cut off before it
    // removed the older ones: finish it, as the save itself would have.
    const bool alone = FinishSafeSave(file, folder, u"pages");
    // New items may be appended only to a file that ends with its closing
    // record and holds the items exactly as they are now; the check of the
    // loaded items may have changed some already.
    if (alone && closed && !cut_off && !renumbered && cat.OnlyItemsAdded()) {
      cat.SetItemFileWritten(static_cast<int64_t>(text.size()));
    }
  }
  cat.Filled = true;
}

void TBaseIO::LoadCatById(int32_t CatId) {
  TCat* cat = nullptr;
  if (base.FindCat(CatId, cat) && cat) LoadCat(*cat);
}

// --- Saving -----------------------------------------------------------------------

bool TBaseIO::SaveChanges() {
  if (!BaseData.Loaded) return true;
  TCatList& cats = *BaseData.cats;
  if (cats.HasCatsChanged() && !CatsWriteBlocked) {
    if (!SaveCats(false)) return false;
  } else if (cats.HasItemsChanged()) {
    SaveChangedItems();
  }
  return !cats.HasItemsChanged() && (!cats.HasCatsChanged() || CatsWriteBlocked);
}

void TBaseIO::RemovePending(bool folders) {
  auto listed = [this](int32_t id) {
    for (TCat* cat : *BaseData.cats) {
      if (cat->id() == id) return true;
    }
    return false;
  };
  // The files of an item whose category went too are named by that
  // category's item file until cats.dat is written.
  std::vector<std::pair<int32_t, std::u16string>> waiting;
  for (auto& [cat, path] : std::exchange(BaseData.PendingFileRemovals, {})) {
    if (folders || listed(cat)) {
      ForceDeleteFile(path);
    } else {
      waiting.emplace_back(cat, std::move(path));
    }
  }
  BaseData.PendingFileRemovals = std::move(waiting);
  if (!folders) return;
  for (const std::u16string& path : std::exchange(BaseData.PendingFolderRemovals, {})) {
    bool taken = false;
    for (TCat* cat : *BaseData.cats) {
      if (cat->FullName() == path) taken = true;
    }
    if (!taken) DeleteFolderTree(path);
  }
}

void TBaseIO::DropUnsavedItems() {
  TCatList& cats = *BaseData.cats;
  // Records read again may name the files of items deleted in memory: those
  // stay, and so does what nothing names any more (a leftover is kept).
  BaseData.PendingFileRemovals.clear();
  BaseData.PendingFolderRemovals.clear();
  bool items_left = false;
  for (TCat* cat : cats) {
    if (!cat->ItemsChanged()) continue;
    if (!cat->Filled) {
      items_left = true;
      continue;
    }
    const bool cat_changed = cat->CatChanged();
    cat->ClearItems();
    cat->MarkAsSaved();
    if (cat_changed) cat->MarkCatChanged();
    // Read at once: a category left unread whose count is not known yet
    // would take its next reading for a change of its own.
    LoadCat(*cat);
  }
  // Nothing of the items waits any more: the list says so too.
  const bool cats_changed = cats.HasCatsChanged();
  const bool counts_changed = cats.HasCountsChanged();
  cats.MarkAsSaved();
  if (cats_changed) cats.MarkCatsChanged();
  if (counts_changed) cats.MarkCountsChanged();
  if (items_left) cats.MarkItemsChanged();
}

void TBaseIO::BaseToLowMode() {
  if (!BaseData.Loaded) return;
  if (SaveCats(true) || !CatsWriteBlocked) return;
  // cats.dat may not be written in this session: the item files still are,
  // and only what was saved leaves memory.
  SaveChangedItems();
  for (TCat* cat : *BaseData.cats) {
    if (!cat->HasChanges()) cat->ClearItems();
  }
}

bool TBaseIO::SaveCats(bool LowMode) {
  TCatList& cats = *BaseData.cats;
  if (CatsWriteBlocked || !cats.FirstChild()) return false;
  bool items_saved = true;
  std::string records;
  try {
    TBaseStream stream(scMemWrite, u"");
    BeginDatText(stream);
    TBaseCont base_cont;
    base_cont.id = BaseData.BaseId;
    base_cont.FavCats = BaseData.FavCats->GetData();
    base_cont.HistoryCats = BaseData.HistoryCats->GetData();
    if (BaseData.LastNodeType == ntItem) {
      base_cont.CurCatId = BaseData.LastNodeItemId.CatId;
      base_cont.CurItemId = BaseData.LastNodeItemId.id;
    } else {
      base_cont.CurCatId = BaseData.LastNodeCatId;
    }
    stream.SaveClass(base_cont);
    WriteCatChain(stream, cats.FirstChild(), 0, LowMode, items_saved);
    records = stream.GetBufer();
  } catch (const std::exception& error) {
    LogException(error, "SaveCats");
    return false;
  }
  if (!SaveDatFileSafely(BaseData.BasePath, u"cats", records)) {
    LogText(u"SaveCats: can't write " + BaseData.BasePath + u"cats.dat");
    return false;
  }
  StampAfter(BaseData.BasePath + u"cats.dat", LatestItemsModified);
  cats.MarkAsSaved();
  if (!items_saved) cats.MarkItemsChanged();
  ItemsWrittenSinceCats = false;
  if (items_saved) RemovePending(true);
  return true;
}

void TBaseIO::WriteCatChain(TAnStream& stream, TCat* cat, int32_t level, bool LowMode, bool& ok) {
  for (; cat; cat = cat->NextCat()) {
    if (!IsListedCatId(cat->id())) continue;
    TCatCont record;
    cat->ToContainer(record);
    record.level = level;
    stream.SaveClass(record);
    WriteCatChain(stream, cat->FirstChildCat(), level + 1, LowMode, ok);
    if (cat->HasChanges() && !SaveItems(*cat)) ok = false;
    // Items that could not be written stay in memory for the next try.
    if (LowMode && !cat->HasChanges()) cat->ClearItems();
  }
}

void TBaseIO::SaveChangedItems() {
  TCatList& cats = *BaseData.cats;
  bool ok = true;
  SaveChangedChain(cats.FirstChild(), ok);
  const bool cats_changed = cats.HasCatsChanged();
  const bool counts_changed = cats.HasCountsChanged();
  cats.MarkAsSaved();
  if (cats_changed) cats.MarkCatsChanged();
  if (counts_changed) cats.MarkCountsChanged();
  if (!ok) cats.MarkItemsChanged();
  if (ok) RemovePending(false);
}

bool TBaseIO::SaveCounts() {
  if (!BaseData.Loaded || CatsWriteBlocked) return true;
  // An item file newer than cats.dat makes the next open count that
  // category again: a cats.dat written last spares that.
  if (!BaseData.cats->HasCountsChanged() && !ItemsWrittenSinceCats) return true;
  return SaveCats(false);
}

void TBaseIO::SaveChangedChain(TCat* cat, bool& ok) {
  for (; cat; cat = cat->NextCat()) {
    if (!IsListedCatId(cat->id())) continue;
    SaveChangedChain(cat->FirstChildCat(), ok);
    if (cat->HasChanges() && !SaveItems(*cat)) ok = false;
  }
}

bool TBaseIO::AppendItems(TCat& cat, std::vector<TItem*>& new_pages) {
  if (cat.ItemFileSize() < 0 || !cat.OnlyItemsAdded()) return false;
  const int32_t added = cat.items().Count() - cat.ItemsInFile();
  if (added < 0) return false;
  if (added == 0) return true;
  std::vector<TItem*> fresh(static_cast<size_t>(added));
  TItem* item = cat.LastChildItem();
  for (size_t i = fresh.size(); i > 0; --i) {
    if (item == nullptr || item->InItemFile()) return false;
    fresh[i - 1] = item;
    item = item->PrevItem();
  }
  if (item != nullptr && !item->InItemFile()) return false;
  std::string chunk;
  try {
    for (TItem* one : fresh) chunk += ItemRecordText(*one);
    chunk += ClosingRecordText();
  } catch (const std::exception& error) {
    LogException(error, "AppendItems");
    return false;
  }
  const std::u16string file = cat.FullName() + u"pages.dat";
  if (!platform::AppendFileDurably(OsPath(file), cat.ItemFileSize(), chunk)) {
    cat.ForgetItemFile();
    return false;
  }
  for (TItem* one : fresh) {
    one->SetInItemFile();
    if (one->HasContent()) new_pages.push_back(one);
  }
  cat.SetItemFileWritten(cat.ItemFileSize() + static_cast<int64_t>(chunk.size()));
  return true;
}

bool TBaseIO::SaveItems(TCat& cat) {
  LoadCat(cat);
  if (!cat.Filled) {
    // No item file for this category; its record lives in cats.dat.
    cat.MarkAsSaved();
    return true;
  }
  // New pages, whose archives are marked until their records are stored.
  std::vector<TItem*> new_pages;
  // A new item costs one appended record, not a rewrite of every item before
  // it (nor a look at them); any other change writes the file whole.
  if (!AppendItems(cat, new_pages)) {
    new_pages.clear();
    for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) {
      if (!item->InItemFile() && item->HasContent()) new_pages.push_back(item);
    }
    std::string records;
    try {
      TBaseStream stream(scMemWrite, u"");
      BeginDatText(stream);
      SaveCatHeaderRecord(stream, cat);
      records = ItemRecordsText(stream.GetBufer(), cat, ClosingRecordText());
    } catch (const std::exception& error) {
      LogException(error, "SaveItems");
      return false;
    }
    if (!SaveDatFileSafely(cat.FullName(), u"pages", records)) {
      LogText(u"SaveItems: can't write pages.dat of " + IntToStr(cat.id()));
      cat.ForgetItemFile();
      return false;
    }
    for (TItem* item = cat.FirstChildItem(); item; item = item->NextItem()) item->SetInItemFile();
    cat.SetItemFileWritten(static_cast<int64_t>(kStreamHeader.size() + records.size()));
  }
  ClearUnsavedMarks(new_pages);
  const int64_t stamp = StampAfter(cat.FullName() + u"pages.dat",
                                   ModifiedNanoseconds(BaseData.BasePath + u"cats.dat"));
  LatestItemsModified = std::max(LatestItemsModified, stamp);
  ItemsWrittenSinceCats = true;
  cat.MarkAsSaved();
  return true;
}

std::string TBaseIO::GetItemsDat(int32_t CatId, const TItemIdsList& items) {
  TCat* cat = nullptr;
  if (!base.FindCat(CatId, cat) || !cat) return {};
  try {
    LoadCat(*cat);
    TBaseStream stream(scMemWrite, u"");
    WriteLastSaveRecord(stream);
    SaveCatHeaderRecord(stream, *cat);
    std::string text = stream.GetBufer();
    for (const TItemId& id : items) {
      TItem* item = nullptr;
      if (!base.FindItem(id, item) || !item) continue;
      text += ItemRecordText(*item);
    }
    return text;
  } catch (const std::exception& error) {
    LogException(error, "GetItemsDat");
    return {};
  }
}

// --- Migration --------------------------------------------------------------------

void TBaseIO::MigrateToCommonFolder() {
  std::u16string common = GetCommonDataFolder();
  if (common.empty()) common = CommonDataFolderPath();
  common = WithTrailingSlash(common);
  if (common.size() <= 1) return;
  ForceFolders(common);
  if (!MatchingFiles(common, u"sorvane*.dat").empty()) return;
  const std::u16string app_data = BaseData.BasePath + u"AppData/";
  const std::u16string asblack = app_data + u"asblack.txt";
  if (IsExistingFile(asblack) && !FileOrFolderExists(common + u"asblack.txt")) {
    ForceMoveFile(asblack, common + u"asblack.txt");
  }
  std::u16string styles = FindNewestDatFile(app_data, u"styles*.dat");
  if (!styles.empty() && MatchingFiles(common, u"styles*.dat").empty()) {
    ForceMoveFile(styles, common + u"styles.dat");
  }
  const std::u16string plugins = app_data + u"Plugins";
  if (IsExistingFolder(plugins) && !FileOrFolderExists(common + u"Plugins")) {
    MoveFolder(plugins, common + u"Plugins");
  }
  try {
    TContainersStream marker(scMemWrite, u"");
    WriteLastSaveRecord(marker);
    WriteDatFile(common + u"sorvane.dat", marker.GetBufer());
  } catch (const std::exception&) {
    // The marker only saves work next time.
  }
}

void TBaseIO::ImportLegacyMarkLabels() {
  const std::u16string key = AppSetKeyPath(u"Parameters");
  TJSONData labels(jsObject);
  for (int32_t n = 1; n <= kMarkLabelCount; ++n) {
    std::u16string text = RegReadStr(HKEY_CURRENT_USER, key, u"MarkCap" + IntToStr(n), u"");
    if (!text.empty()) labels.AddWideStr(u"mark" + IntToStr(n), text);
  }
  BaseData.IconMarks->ImportLabels(labels);
  BaseData.IconMarks->SaveLabels();
  for (int32_t n = 1; n <= kMarkLabelCount; ++n) {
    RegDeleteValueStr(HKEY_CURRENT_USER, key, u"MarkCap" + IntToStr(n));
  }
}

}  // namespace sorvane

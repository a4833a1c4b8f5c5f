/*
 * Stores a saved page as one zip archive and reads it back: the page's files, their texts as UTF-8
 * companion entries, and the index files.dat. On writing, TItemDataZip gives each file an entry
 * name, GenerateFilesDat makes the index, ArchiveEntries pairs names with data and WriteEntries
 * packs them into an open descriptor. On reading, TZQAWork opens the archive in its constructor,
 * parses the index once on first need and fetches data by the entry names in the records. Both
 * directions share the record classes and the companion naming, so a change on one side must be
 * matched on the other.
 */
#include "server/base/item_archive.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_functions.h"
#include "common/logger.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"
#include "platform/safe_file.h"
#include "server/base/zip_file.h"

namespace sorvane {

namespace {

// The system code page of the legacy and byte keys.
constexpr int kAnsiCodePage = 1252;

const char16_t kFilesDatName[] = u"files.dat";

std::string ToAnsi(std::u16string_view text) {
  return WideToCodePage(text, kAnsiCodePage);
}
std::u16string FromAnsi(std::string_view bytes) {
  return CodePageToWide(bytes, kAnsiCodePage);
}

// Makes the keys of the record map, so that entry names match regardless of ASCII case. Storing
// and looking up must both go through it; letters outside a to z stay unchanged.
std::u16string UpperAscii(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// The stored form of the main file's address: without a leading "mhtml:"
// before an address with a scheme, and without a last "#".
std::u16string StoredMainUrl(const std::u16string& url) {
  std::u16string stored = StripMhtmlPrefix(url);
  // The test for empty guards back(), which is undefined on an empty string. One "#" goes at most:
  // "a##" becomes "a#".
  if (!stored.empty() && stored.back() == u'#') stored.pop_back();
  return stored;
}

// File names from ArchiveFileName consist of hex digits only, so a leading underscore cannot clash
// with one of them: the companion of 000001A is _000001A.
std::u16string CompanionName(const std::u16string& fname) {
  return u"_" + fname;
}

// TextData is copied even without data, because the companion entries are made from it. The entry
// name is left for the caller to set.
void CopyFile(const TItemContentFile& source, TItemContentFileZip& target, bool with_data) {
  if (with_data) target.data = source.data;
  target.TextData = source.TextData;
  target.url = source.url;
  target.mime = source.mime;
  target.chset = source.chset;
}

// Carries only a name and the special type; ToItemContent knows by that type that the record is no
// file of the page.
TFileCont CompanionRecord(const TItemContentFileZip& file) {
  TFileCont record;
  record.FName = CompanionName(file.fname);
  record.Mime = kTextCompanionMime;
  return record;
}

// Archives up to this size are made in memory and written with one call.
constexpr size_t kArchiveInMemory = 32 << 20;

// The entries of an archive to be written, in order: their names and their
// data, which lies in the saved item (the page's files) or in texts made
// for the archive (files.dat and the text companions).
struct TEntries {
  // names and data run in parallel: position i of both describes one entry. The views do not own
  // their bytes, so the saved item must outlive this object. Strings in made are allocated one by
  // one because a short string keeps its characters inside itself, and moving it when the vector
  // grows would leave its view dangling.
  std::vector<std::u16string> names;
  std::vector<std::string_view> data;
  std::vector<std::unique_ptr<std::string>> made;

  void Add(std::u16string name, std::string_view bytes) {
    names.push_back(std::move(name));
    data.push_back(bytes);
  }
  void AddMade(std::u16string name, std::string bytes) {
    made.push_back(std::make_unique<std::string>(std::move(bytes)));
    // The view is taken from the stored string, since bytes has been moved from by now.
    Add(std::move(name), *made.back());
  }
};

// The entries of zip (named, without data) with the data of source, whose
// files zip names in the same order.
TEntries ArchiveEntries(const TItemDataZip& zip, const TItemData& source, std::string files_dat) {
  TEntries entries;
  // Puts a companion just before its file. Text comes from zip and data from source, as zip was
  // made without data. The test for empty text must agree with the one in GenerateFilesDat, or
  // index and entries would differ.
  auto add_file = [&entries](const TItemContentFileZip& file, const TItemContentFile& data) {
    if (!file.TextData.empty())
      entries.AddMade(CompanionName(file.fname), WideToUtf8(file.TextData));
    entries.Add(file.fname, data.data);
  };
  for (size_t i = 0; i < zip.content.files.size(); ++i)
    add_file(*zip.content.files[i], source.content.files[i]);
  add_file(zip.content.MainFile, source.content.MainFile);
  entries.AddMade(kFilesDatName, std::move(files_dat));
  return entries;
}

// Writes the entries as a whole zip archive into the open file fd. The
// entries are deflated first, on a few cores, then written in one go.
bool WriteEntries(int fd, const TEntries& entries) {
  // No exception leaves this function; a failure is logged and returned as false to whoever
  // supplied the descriptor.
  try {
    const std::vector<TZipPacked> packed = TZipFile::PackAll(entries.data);
    size_t size = 0;
    for (const TZipPacked& entry : packed) size += entry.bytes.size();
    auto add_all = [&](TZipStream& stream) {
      TZipFile zip;
      zip.Open(stream, TZipMode::zmWrite);
      for (size_t i = 0; i < packed.size(); ++i) zip.AddPacked(packed[i], entries.names[i]);
      zip.Close();
    };
    // The limit counts packed bytes, without names and headers.
    if (size <= kArchiveInMemory) {
      TZipMemoryStream memory;
      // The extra 64 bytes per entry, plus one more share, leave room for headers and names. Three
      // entries of 1000 bytes in total reserve 1000 + 64 * 4 = 1256. It is only a reservation, not
      // a limit.
      memory.data().reserve(size + 64 * (packed.size() + 1));
      add_all(memory);
      return platform::WriteAll(fd, memory.data());
    }
    // The stream gets a descriptor of its own, so fd stays the caller's to close. Both share one
    // file offset, so writing starts where fd stands.
    int own = ::dup(fd);
    if (own < 0) return false;
    TZipFileStream stream(own);
    add_all(stream);
    return true;
  } catch (const std::exception& error) {
    LogException(error, "WriteItemArchive");
  } catch (...) {
    LogException("WriteItemArchive");
  }
  return false;
}

// The address, name, type and charset that head the records of the main
// file and of the other files alike.
template <typename Cont>
void LoadFileHead(Cont& cont, TAnStream& DataStream) {
  cont.URL = Utf8ToWide(DataStream.LoadStrValue("WURL"));
  // The code page field is read only when the UTF-8 one is missing or empty. SaveFileHead writes
  // just the UTF-8 one.
  if (cont.URL.empty()) cont.URL = FromAnsi(DataStream.LoadStrValue("URL"));
  cont.FName = FromAnsi(DataStream.LoadStrValue("FName"));
  cont.Mime = FromAnsi(DataStream.LoadStrValue("Mime"));
  cont.chset = FromAnsi(DataStream.LoadStrValue("chset"));
}

template <typename Cont>
void SaveFileHead(const Cont& cont, TAnStream& DataStream) {
  DataStream.StoreStrValue("WURL", WideToUtf8(cont.URL));
  // Entry names made here are plain ASCII, so the code page conversion loses nothing.
  DataStream.StoreStrValue("FName", ToAnsi(cont.FName));
  DataStream.StoreStrValueEx("Mime", ToAnsi(cont.Mime));
  DataStream.StoreStrValueEx("chset", ToAnsi(cont.chset));
}

}  // namespace

// ---- Records of files.dat -------------------------------------------------------------

void TMainFileCont::Load(TAnStream& DataStream) {
  LoadFileHead(*this, DataStream);
  Title = Utf8ToWide(DataStream.LoadStrValue("WTitle"));
  // Same fallback as for the address: the UTF-8 title wins over the code page one.
  if (Title.empty()) Title = FromAnsi(DataStream.LoadStrValue("Title"));
  Comment = Utf8ToWide(DataStream.LoadStrValue("Comment"));
  KeyWords = Utf8ToWide(DataStream.LoadStrValue("KeyWords"));
  // AdF, AdF2 and AdD2 stay raw bytes; only AdD is converted as text, and Save must treat them the
  // same way.
  AdF = DataStream.LoadStrValue("AdF");
  AdD = Utf8ToWide(DataStream.LoadStrValue("AdD"));
  AdF2 = DataStream.LoadStrValue("AdF2");
  AdD2 = DataStream.LoadStrValue("AdD2");
}

void TMainFileCont::Save(TAnStream& DataStream) const {
  SaveFileHead(*this, DataStream);
  DataStream.StoreStrValue("WTitle", WideToUtf8(Title));
  DataStream.StoreStrValueEx("Comment", WideToUtf8(Comment));
  DataStream.StoreStrValueEx("KeyWords", WideToUtf8(KeyWords));
  // Each pair is written only when its data part is present; AdF or AdF2 alone is not stored.
  if (!AdD.empty()) {
    DataStream.StoreStrValue("AdF", AdF);
    DataStream.StoreStrValue("AdD", WideToUtf8(AdD));
  }
  if (!AdD2.empty()) {
    DataStream.StoreStrValue("AdF2", AdF2);
    DataStream.StoreStrValue("AdD2", AdD2);
  }
}

void TFileCont::Load(TAnStream& DataStream) {
  LoadFileHead(*this, DataStream);
}

void TFileCont::Save(TAnStream& DataStream) const {
  SaveFileHead(*this, DataStream);
}

// Must stay the mirror of GetTClassType: a type number written for a class has to create that same
// class on loading. An unknown number gives nullptr.
std::unique_ptr<TClass> TZipsStream::CreateTClass(int32_t ClassType) const {
  if (ClassType == rtMainFile) return std::make_unique<TMainFileCont>();
  if (ClassType == rtFile) return std::make_unique<TFileCont>();
  return nullptr;
}

int32_t TZipsStream::GetTClassType(const TClass& DataObj) const {
  if (dynamic_cast<const TMainFileCont*>(&DataObj)) return rtMainFile;
  if (dynamic_cast<const TFileCont*>(&DataObj)) return rtFile;
  return -1;
}

// ---- Writing ------------------------------------------------------------------------

std::u16string ArchiveFileName(const std::u16string& url, const std::set<std::u16string>& used) {
  // The name is the hash of the address in at least seven hex digits, counted up until it is free:
  // if 000001A is taken, 000001B is tried. The caller adds the result to used; without that, two
  // files could get the same name.
  uint32_t value = ElfHash(WideToUtf8(url), 0);
  for (;;) {
    char text[16];
    std::snprintf(text, sizeof text, "%07X", static_cast<unsigned>(value));
    std::u16string name(text, text + std::char_traits<char>::length(text));
    if (!used.count(name)) return name;
    ++value;
  }
}

TItemDataZip::TItemDataZip(const TItemData& source, bool with_data) {
  MetaData.assign(source.MetaData);
  citation.assign(source.citation);
  std::set<std::u16string> used;
  for (const TItemContentFile& file : source.content.files) {
    auto zip_file = std::make_unique<TItemContentFileZip>();
    CopyFile(file, *zip_file, with_data);
    zip_file->fname = ArchiveFileName(file.url, used);
    used.insert(zip_file->fname);
    content.files.push_back(std::move(zip_file));
  }
  CopyFile(source.content.MainFile, content.MainFile, with_data);
  // The main file is named last, so if its hash meets another file's, the main file takes the next
  // free name. No name is made after it, so it need not be added to used.
  content.MainFile.fname = ArchiveFileName(source.content.MainFile.url, used);
}

// Writes the main record first, then the other files, each after its companion if it has text, and
// the main file's companion last. An empty result means failure, and WriteArchive then stops
// before opening a file.
std::string TItemDataZip::GenerateFilesDat() const {
  try {
    TZipsStream stream(scMemWrite, u"");
    if (!stream.okcreate()) return {};
    TMainFileCont main;
    main.URL = StoredMainUrl(content.MainFile.url);
    main.FName = content.MainFile.fname;
    main.Mime = content.MainFile.mime;
    main.chset = content.MainFile.chset;
    main.Title = MetaData.title;
    main.Comment = MetaData.comment;
    main.KeyWords = MetaData.KeyWords;
    // Fills the four Ad fields, which TMainFileCont::Save stores as two pairs.
    citation.pack(main.AdF, main.AdD, main.AdF2, main.AdD2);
    stream.SaveClass(main);
    for (const auto& file : content.files) {
      if (!file->TextData.empty()) stream.SaveClass(CompanionRecord(*file));
      TFileCont record;
      record.URL = file->url;
      record.FName = file->fname;
      record.Mime = file->mime;
      record.chset = file->chset;
      stream.SaveClass(record);
    }
    if (!content.MainFile.TextData.empty()) stream.SaveClass(CompanionRecord(content.MainFile));
    return "Stream 1.2 File\r\n" + stream.GetBufer();
  } catch (const std::exception& error) {
    LogException(error, "GenerateFilesDat");
  }
  return {};
}

namespace {

bool WriteArchive(const std::u16string& file_name, const TItemData& ItemData, bool fresh) {
  const TItemContentFile& main = ItemData.content.MainFile;
  // Refuses a page without main data or address before any file is touched, so an archive already
  // stored stays as it is.
  if (main.data.empty() || main.url.empty()) return false;
  try {
    // The names and the index only: the data goes from ItemData to the
    // deflater without a copy.
    const TItemDataZip zip(ItemData, false);
    std::string files_dat = zip.GenerateFilesDat();
    if (files_dat.empty()) return false;
    const TEntries entries = ArchiveEntries(zip, ItemData, std::move(files_dat));
    // Holds entries by reference, and entries views the data of ItemData, so both must live until
    // the write has finished.
    auto write = [&entries](int fd) { return WriteEntries(fd, entries); };
    // A rewrite goes to a temporary file beside the old archive and replaces
    // it only when complete, so a failed rewrite keeps the stored page.
    if (!fresh) return platform::SaveFileSafely(WideToUtf8(file_name), write);
    return platform::CreateFileDurably(WideToUtf8(file_name), write);
  } catch (const std::exception& error) {
    LogException(error, "WriteItemArchive");
  }
  return false;
}

}  // namespace

bool WriteItemArchive(const std::u16string& file_name, const TItemData& ItemData) {
  return WriteArchive(file_name, ItemData, false);
}

// For a name that has no archive yet; it takes the path without the temporary file.
bool WriteNewItemArchive(const std::u16string& file_name, const TItemData& ItemData) {
  return WriteArchive(file_name, ItemData, true);
}

bool WriteItemThumbnail(const std::u16string& file_name, const TItemData& ItemData) {
  if (ItemData.thumbnail.empty()) return false;
  // SaveBufToFile reports success as 0, turned into true here.
  return SaveBufToFile(file_name, ItemData.thumbnail.data(), ItemData.thumbnail.size()) == 0;
}

// ---- Reading ------------------------------------------------------------------------

namespace {

// Archives up to this size are read with one call, and their entries then
// come from memory rather than from a read each.
constexpr uint64_t kArchiveReadWhole = 4 << 20;

// Gives nullptr when the file does not open, is empty, exceeds the limit or is read short; the
// constructor of TZQAWork then tries to open it by name. A file of exactly 4194304 bytes is still
// read whole.
std::unique_ptr<TZipMemoryStream> ReadWholeArchive(const std::u16string& file_name) {
  const std::unique_ptr<TZipFileStream> file =
      TZipFileStream::Open(file_name, TZipFileStream::TOpen::Read);
  if (!file) return nullptr;
  const uint64_t size = file->Size();
  if (size == 0 || size > kArchiveReadWhole) return nullptr;
  std::string data(static_cast<size_t>(size), '\0');
  if (file->Read(data.data(), data.size()) != data.size()) return nullptr;
  return std::make_unique<TZipMemoryStream>(std::move(data));
}

}  // namespace

TZQAWork::TZQAWork(const std::u16string& file_name) : file_name_(file_name) {
  auto zip = std::make_unique<TZipFile>();
  try {
    // Kept in a member because the zip reader goes on reading from this buffer after the
    // constructor has ended.
    memory_ = ReadWholeArchive(file_name);
    if (memory_) {
      zip->Open(*memory_, TZipMode::zmRead);
    } else {
      if (!IsExistingFile(file_name)) return;
      zip->Open(file_name, TZipMode::zmRead);
    }
    // Reached only after a successful Open, so a null zip_ marks an archive that cannot be read,
    // which GetFile checks first.
    zip_ = std::move(zip);
  } catch (const std::exception&) {
    // An archive that does not open reads as empty.
  }
}

TZQAWork::~TZQAWork() = default;

// An empty result can mean an unopened archive, an unknown name, a failed read or an entry without
// bytes; callers cannot tell these apart.
std::string TZQAWork::GetFile(const std::u16string& fname) {
  if (!zip_) return {};
  try {
    int index = zip_->IndexOf(fname);
    if (index < 0) return {};
    return zip_->Read(index);
  } catch (const std::exception&) {
    return {};
  }
}

void TZQAWork::ReadIndex() {
  if (index_read_) return;
  // Set before parsing, so a missing or broken index is not tried again on each call.
  index_read_ = true;
  std::string text = GetFile(kFilesDatName);
  if (text.empty()) return;
  TZipsStream stream(std::move(text));
  // Records are gathered in locals and moved to the members only after the whole index has been
  // read, so the early return on a duplicate leaves no partial index behind.
  std::unique_ptr<TMainFileCont> main;
  std::map<std::u16string, std::unique_ptr<TFileCont>> records;
  std::vector<std::u16string> order;
  while (!stream.Eof()) {
    std::unique_ptr<TClass> record = stream.LoadClass();
    // Ownership moves only after the cast has matched; a record of neither kind is freed with the
    // unique_ptr. A later main record replaces an earlier one.
    if (auto* m = dynamic_cast<TMainFileCont*>(record.get())) {
      record.release();
      main.reset(m);
    } else if (auto* f = dynamic_cast<TFileCont*>(record.get())) {
      std::u16string key = UpperAscii(f->FName);
      if (records.count(key)) {
        // Two records for one entry: the index is broken, nothing of it is used.
        LogText(u"Duplicate file record in " + file_name_);
        return;
      }
      record.release();
      // emplace copies the key, which must still be intact for the move into order on the next
      // line.
      records.emplace(key, std::unique_ptr<TFileCont>(f));
      order.push_back(std::move(key));
    }
  }
  main_record_ = std::move(main);
  records_ = std::move(records);
  record_order_ = std::move(order);
  // Without a main record the getters and ToItemContent report failure, even if other files are
  // listed.
  has_main_file_ = main_record_ != nullptr;
}

// On false the output strings keep their old values.
bool TZQAWork::GetMainFileData(std::u16string& url, std::u16string& fname, std::u16string& mime,
                               std::u16string& chset) {
  ReadIndex();
  if (!has_main_file_) return false;
  url = main_record_->URL;
  fname = main_record_->FName;
  mime = main_record_->Mime;
  chset = main_record_->chset;
  return true;
}

bool TZQAWork::GetMetaData(std::u16string& url, std::u16string& title) {
  ReadIndex();
  if (!has_main_file_) return false;
  url = main_record_->URL;
  title = main_record_->Title;
  return true;
}

// Needs ReadIndex to have run, as it asks records_ whether a companion exists. One that is listed
// but yields no text gives a single space, which keeps it distinct from a file without a companion
// and makes a later save write the companion again.
std::u16string TZQAWork::TextDataOf(const std::u16string& fname) {
  std::u16string companion = CompanionName(fname);
  if (!records_.count(UpperAscii(companion))) return {};
  std::u16string text = Utf8ToWide(GetFile(companion));
  return text.empty() ? u" " : text;
}

bool TZQAWork::ToItemContent(std::unique_ptr<TItemContent>& content) {
  return ToItemContent(content, nullptr);
}

bool TZQAWork::ToItemContent(std::unique_ptr<TItemContent>& content,
                             const std::function<bool(const std::u16string& mime)>& wanted) {
  // Cleared first and set only at the end, so the caller never gets a half-filled page.
  content.reset();
  ReadIndex();
  if (!has_main_file_) return false;
  auto result = std::make_unique<TItemContent>();
  auto fill = [&](TItemContentFile& file, const auto& record) {
    file.url = record.URL;
    file.mime = record.Mime;
    file.chset = record.chset;
    // An unwanted type keeps its address, type and charset but gets no data or text, so the file
    // still holds its place in the list.
    if (wanted && !wanted(record.Mime)) return;
    file.data = GetFile(record.FName);
    file.TextData = TextDataOf(record.FName);
  };
  fill(result->MainFile, *main_record_);
  // The other files in the order of the index, which is the order they were saved in.
  result->files.reserve(record_order_.size());
  for (const std::u16string& key : record_order_) {
    // at() finds each key, because ReadIndex adds it to the map and to the order together.
    const TFileCont& record = *records_.at(key);
    // Companions are listed in the order too, but their text has already been attached to its file
    // through TextDataOf.
    if (record.Mime == kTextCompanionMime) continue;
    fill(result->files.emplace_back(), record);
  }
  content = std::move(result);
  return true;
}

}  // namespace sorvane

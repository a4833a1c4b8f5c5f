// Item archives: every stored page keeps its files in one zip archive of its
// own (".zqa") with the index "files.dat" as its last entry, and may have a
// JPEG thumbnail beside it. The writer turns a TItemData into an archive; the
// reader TZQAWork gives back the main file's data, any entry, and the whole
// content.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/item_data.h"
#include "server/base/record_stream.h"

namespace sorvane {

class TZipFile;
class TZipMemoryStream;

// The MIME type of a text companion entry.
inline constexpr char16_t kTextCompanionMime[] = u"zq/text";

// The main file record of "files.dat" (type 2).
class TMainFileCont : public TClass {
 public:
  std::u16string URL;
  std::u16string FName;
  std::u16string Mime;
  std::u16string chset;
  std::u16string Title;
  std::u16string Comment;
  std::u16string KeyWords;
  std::string AdF;
  std::u16string AdD;
  std::string AdF2;
  std::string AdD2;
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// A file record of "files.dat" (type 3): another file or a text companion.
class TFileCont : public TClass {
 public:
  std::u16string URL;
  std::u16string FName;
  std::u16string Mime;
  std::u16string chset;
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// The stream of "files.dat" (types 2 and 3 only).
class TZipsStream : public TAnStream {
 public:
  using TAnStream::TAnStream;
  std::unique_ptr<TClass> CreateTClass(int32_t ClassType) const override;
  int32_t GetTClassType(const TClass& DataObj) const override;
};

// A content file with the name of its entry in the archive.
class TItemContentFileZip : public TItemContentFile {
 public:
  std::u16string fname;
};

// The files of a page as the archive names them: the main file and the others.
class TItemContentZip {
 public:
  TItemContentFileZip MainFile;
  std::vector<std::unique_ptr<TItemContentFileZip>> files;
};

// An item's data prepared for its archive: entry names given, metadata and
// citation copied; the files' data too unless with_data is false.
class TItemDataZip {
 public:
  explicit TItemDataZip(const TItemData& source, bool with_data = true);

  // The bytes of "files.dat"; empty when it can't be made.
  std::string GenerateFilesDat() const;

  TItemContentZip content;
  TItemMetaData MetaData;
  TItemCitation citation;
};

// The name of a file's entry: 7 (or more) upper-case hexadecimal digits of the
// ELF hash of the UTF-8 of its url, counted up while the name is in used.
std::u16string ArchiveFileName(const std::u16string& url, const std::set<std::u16string>& used);

// Writes the item's archive to file_name (replacing an older one only when the
// new one is complete); true on success. Gives false without writing when the
// main file has no data or no url.
bool WriteItemArchive(const std::u16string& file_name, const TItemData& ItemData);
// The same for an archive under a new name that no record names yet: written
// in place, on disk with its name when it returns; false when the name is
// taken. A crash leaves at most a file no record names (new pages mark it
// first, so that loading can tell it from a file of the user's).
bool WriteNewItemArchive(const std::u16string& file_name, const TItemData& ItemData);

// Writes the item's thumbnail to file_name when it has one; true when written.
bool WriteItemThumbnail(const std::u16string& file_name, const TItemData& ItemData);

// The reader of one item archive.
class TZQAWork {
 public:
  explicit TZQAWork(const std::u16string& file_name);
  ~TZQAWork();
  TZQAWork(const TZQAWork&) = delete;
  TZQAWork& operator=(const TZQAWork&) = delete;

  // False when the archive has no main file record.
  bool GetMainFileData(std::u16string& url, std::u16string& fname, std::u16string& mime,
                       std::u16string& chset);
  // Url and title of the main file record; false when there is none.
  bool GetMetaData(std::u16string& url, std::u16string& title);
  // The entry's bytes (name compared ignoring ASCII case); empty when the
  // archive or the entry is missing or reading fails.
  std::string GetFile(const std::u16string& fname);
  // A new content the caller owns; false (content empty) without a main file
  // record.
  bool ToItemContent(std::unique_ptr<TItemContent>& content);
  // The same, but only files whose type wanted accepts are read (and
  // inflated); the others keep their address and type without data.
  bool ToItemContent(std::unique_ptr<TItemContent>& content,
                     const std::function<bool(const std::u16string& mime)>& wanted);

 private:
  void ReadIndex();
  std::u16string TextDataOf(const std::u16string& fname);

  std::u16string file_name_;
  // A small archive's bytes, which zip_ reads; it goes after zip_.
  std::unique_ptr<TZipMemoryStream> memory_;
  std::unique_ptr<TZipFile> zip_;
  std::unique_ptr<TMainFileCont> main_record_;
  // Archive name (ASCII upper case) to its file record.
  std::map<std::u16string, std::unique_ptr<TFileCont>> records_;
  // The records' keys in index order.
  std::vector<std::u16string> record_order_;
  bool index_read_ = false;
  bool has_main_file_ = false;
};

}  // namespace sorvane

// Record streams: the text format of the base's files. A header line
// "Stream 1.2 File", then one section per record: "[Object]", "Type=<n>" and
// the record's own "key=value" lines, each ending with CR LF. The reader is
// tolerant (any line break, leading blanks and ">" skipped, "[object]" in any
// case) and never reads outside the text it was given.
//
// Values are bytes. Texts that may hold line breaks are escaped by their
// records (LF as 0x01, CR as 0x02); any other CR or LF in a value is written
// as a blank, so that a value can never end its line early and inject keys or
// records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/item_data.h"
#include "common/item_id.h"

namespace sorvane {

class TAnStream;

// What a stream is for.
enum SCType : int32_t {
  scRead = 0,      // reading a file or a text
  scWrite = 1,     // writing a file (header line first)
  scMemWrite = 2,  // writing into memory only, no header line
};

// The record types, by their "Type" number (shared by every stream class).
enum TRecordType : int32_t {
  rtCat = 0,       // TCatCont
  rtPage = 1,      // TPageCont
  rtMainFile = 2,  // the main file record of an item archive's file list
  rtFile = 3,      // a file record of an item archive's file list
  rtCitStyle = 4,  // a citation style
  rtBase = 5,      // TBaseCont
  rtLastSave = 6,  // TLastSaveCont
  rtMarks = 7,     // TMarksCont
  rtBookmark = 8,  // TBookmarkCont
};

// The abstract record: reads and writes only its own keys (the stream writes
// "[Object]" and "Type=").
class TClass {
 public:
  virtual ~TClass() = default;
  // 0: takes the record's keys from the stream's current section.
  virtual void Load(TAnStream& DataStream) = 0;
  // 1: appends the record's key lines to the stream.
  virtual void Save(TAnStream& DataStream) const = 0;
};

// The lines of the section being read.
struct TStore {
  static constexpr int kMaxLines = 300;
  // Views into the stream's text, which outlives them.
  std::vector<std::string_view> Lines;
  // Index of the last line stored; -1 when none.
  int Fill() const { return static_cast<int>(Lines.size()) - 1; }
};

// The reader and writer of record-stream text. Derived stream classes know
// which record types they carry (CreateTClass, GetTClassType).
class TAnStream {
 public:
  // scRead: reads the file FN whole; scWrite: creates FN anew and writes the
  // header line; scMemWrite: FN unused. Check okcreate() afterwards.
  TAnStream(SCType isWrite, const std::u16string& FN);
  // A reading stream over the given text.
  explicit TAnStream(std::string astr);
  TAnStream(const TAnStream&) = delete;
  TAnStream& operator=(const TAnStream&) = delete;
  // Closes the file; nothing is written that WriteBufer did not write.
  virtual ~TAnStream();

  // Reads the next section and returns its record; nullptr for a type this
  // stream does not know (the section is skipped) or when at the end.
  std::unique_ptr<TClass> LoadClass();
  // Writes "[Object]", "Type=<n>" and the record's keys; nothing for a record
  // this stream does not know.
  void SaveClass(const TClass& DataObj);
  // scWrite: writes the buffer to the file in one piece, flushes it to the
  // disk and empties the buffer. False when the write fails: the file is then
  // incomplete and must not be relied on.
  [[nodiscard]] bool WriteBufer();
  // The buffered text, emptying the buffer (memory streams).
  std::string GetBufer();

  bool okcreate() const { return okcreate_; }
  // True when no further section can be read.
  bool Eof() const { return FEof; }
  // From a "Count=<n>" line before the first section, else 0.
  int32_t Count() const { return FCount; }
  // Writes a "Count=<n>" line to an scWrite stream; ignored by others.
  void SetCount(int32_t i);
  SCType WriteMode() const { return WriteMode_; }

  // Record type registry.
  // 0: a new, empty record of that type, or nullptr.
  virtual std::unique_ptr<TClass> CreateTClass(int32_t ClassType) const = 0;
  // 1: the type number of a record, or -1.
  virtual int32_t GetTClassType(const TClass& DataObj) const = 0;

  // Readers of the current section's keys (the first line of a key wins).
  // 2: trimmed decimal; def when missing, empty or not a number.
  virtual int32_t LoadIntValue(std::string_view key, int32_t def);
  // 3: as 2, 64-bit.
  virtual int64_t LoadInt64Value(std::string_view key, int64_t def);
  // 4: the value's bytes as they stand; "" when missing.
  virtual std::string LoadStrValue(std::string_view key);
  // 5: as 4.
  virtual std::string LoadLongStrValue(std::string_view key);
  // 6: true only for the trimmed value "True".
  virtual bool LoadBoolValue(std::string_view key);
  // 7: trimmed decimal; 0 when missing or empty; throws std::invalid_argument
  // when it is not a number (no record uses it).
  virtual int32_t LoadLongValue(std::string_view key);
  // 8: a number with the locale's decimal separator, rounded; 0 when missing
  // or empty; throws std::invalid_argument when it is not a number.
  virtual int64_t LoadCompValue(std::string_view key);
  // 9: a date in the locale's short date format; 0 when missing or empty;
  // throws std::invalid_argument when it is not one.
  virtual TDateTime LoadDateValue(std::string_view key);

  // Writers: each appends "key=value" CR LF to the buffer.
  // 10, 11: decimal.
  virtual void StoreIntValue(std::string_view key, int32_t v);
  virtual void StoreInt64Value(std::string_view key, int64_t v);
  // 12, 13: only when v is not 0.
  virtual void StoreIntValueEx(std::string_view key, int32_t v);
  virtual void StoreInt64ValueEx(std::string_view key, int64_t v);
  // 14: the bytes of v, with CR and LF written as blanks.
  virtual void StoreStrValue(std::string_view key, std::string_view v);
  // 15: only when v is not empty.
  virtual void StoreStrValueEx(std::string_view key, std::string_view v);
  // 16: as 14.
  virtual void StoreLongStrValue(std::string_view key, std::string_view v);
  // 17: "True" or "False"; 18: only when true.
  virtual void StoreBoolValue(std::string_view key, bool v);
  virtual void StoreBoolValueEx(std::string_view key, bool v);
  // 19: as 10.
  virtual void StoreLongValue(std::string_view key, int32_t v);
  // 20: integral decimal text.
  virtual void StoreCompValue(std::string_view key, int64_t v);
  // 21: the date part in the locale's short date format.
  virtual void StoreDateValue(std::string_view key, TDateTime v);
  // 22: whether the current section has a line for key.
  virtual bool ValueExists(std::string_view key);

 private:
  void StartReading();
  // Reads the next line; false at the end of the text.
  bool ReadLine(std::string_view& line);
  // Reads lines into store until a section line, the end or kMaxLines.
  // True when the section line was met.
  bool FillStore(TStore& store);
  // The value of key in the current section; false when missing.
  bool FindValue(std::string_view key, std::string_view& value) const;
  void AppendLine(std::string_view key, std::string_view value);
  int64_t LoadInt64ValueIn(std::string_view key, int64_t def, int64_t lo, int64_t hi);

  int fh_ = -1;
  std::string sb_;
  int32_t FCount = 0;
  SCType WriteMode_ = scRead;
  std::vector<TStore> Stack;
  bool FEof = true;
  size_t CurP = 0;
  std::string str;
  bool okcreate_ = false;
};

// Streams that carry the last-save record (type 6).
class TContainersStream : public TAnStream {
 public:
  using TAnStream::TAnStream;
  std::unique_ptr<TClass> CreateTClass(int32_t ClassType) const override;
  int32_t GetTClassType(const TClass& DataObj) const override;
};

// The streams of cats.dat and pages.dat (types 0, 1, 5 and 8 besides 6).
class TBaseStream : public TContainersStream {
 public:
  using TContainersStream::TContainersStream;
  std::unique_ptr<TClass> CreateTClass(int32_t ClassType) const override;
  int32_t GetTClassType(const TClass& DataObj) const override;
};

// The stream of marks.dat (type 7 besides 6).
class TMarksStream : public TContainersStream {
 public:
  using TContainersStream::TContainersStream;
  std::unique_ptr<TClass> CreateTClass(int32_t ClassType) const override;
  int32_t GetTClassType(const TClass& DataObj) const override;
};

// Dates in records: the decimal 64-bit integer whose bytes are the double.
int64_t DateTimeToRecordInt(TDateTime date);
TDateTime RecordIntToDateTime(int64_t value);

// The clock of the last-save record; nullptr restores the local time. For
// tests that need fixed file contents.
void SetLastSaveClock(TDateTime (*clock)());

// When a file was written: the first record of every base, marks and styles file.
class TLastSaveCont : public TClass {
 public:
  // Read: the stored date; writing always stores the current time.
  TDateTime date = 0;
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// Writes one TLastSaveCont dated now.
void WriteLastSaveRecord(TAnStream& stream);

// The base's own record in cats.dat.
class TBaseCont : public TClass {
 public:
  std::u16string id;  // the base id, a GUID text without braces
  std::u16string FavCats;
  std::u16string HistoryCats;
  int32_t CurCatId = 0;
  int32_t CurItemId = 0;
  int32_t version = 0;  // read; 1140 is always written
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// One category in cats.dat (and the category's own record in pages.dat).
class TCatCont : public TClass {
 public:
  TDateTime Date = 0;
  std::u16string Title;
  std::u16string FName;
  std::u16string comment;
  std::u16string Thumb;  // legacy, read only
  TItemId ThumbItemId;
  std::string Icon;  // a data URL
  int32_t id = 0;
  int32_t level = 0;
  int32_t ItemCount = -1;  // -1: unknown
  int32_t SortBy = 0;      // the ordinal of SortType
  std::u16string AutoYMName;
  std::u16string AutoDayName;
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// The keys shared by the page and bookmark records of pages.dat.
class TItemCont : public TClass {
 public:
  TDateTime Date = 0;
  std::u16string Title;
  std::u16string Comment;
  std::u16string KeyWords;
  std::string AdF;
  std::u16string AdD;
  std::string AdF2;
  std::string AdD2;
  std::string Icon;  // a data URL
  std::u16string FName;
  std::u16string URL;
  int32_t id = 0;
  TIconMark IconMark = mkStandard;
  int32_t ImgHeight = 0;
  int32_t ImgWidth = 0;
  uint8_t IsImg = 0;  // 3: icon file and thumbnail size checked
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// A stored page (type 1).
class TPageCont : public TItemCont {
 public:
  std::string CRCs;  // checksums of an auto-saved page's content
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// A bookmark (type 8).
class TBookmarkCont : public TItemCont {};

// The icon-mark labels of marks.dat.
class TMarksCont : public TClass {
 public:
  std::string marks;  // Base64 of the labels' JSON text
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

}  // namespace sorvane

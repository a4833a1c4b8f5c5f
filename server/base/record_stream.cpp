/*
 * Turns records into lines of "key=value" text and back, on a file or in memory. A reading stream
 * holds the whole text in str; StartReading takes the lines before the first section line, and
 * each LoadClass call takes the lines up to the next one, creates a record from the Type number
 * and lets it pick its keys from the top of Stack. On the writing side SaveClass gathers text in
 * sb_, which WriteBufer sends to the file or GetBufer hands over. The lines are views into str, so
 * str must not change once reading has begun.
 */
#include "server/base/record_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/server_state.h"
#include "common/string_functions.h"
#include "platform/file_faults.h"
#include "platform/safe_file.h"

namespace sorvane {

namespace {

constexpr std::string_view kHeaderLine = "Stream 1.2 File";
constexpr std::string_view kSectionLine = "[Object]";
constexpr int kAnsiCodePage = 1252;
constexpr int32_t kBaseVersion = 1140;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be -61, count
// as less than 0x21 and be skipped.
bool IsSkippedByte(char byte) {
  return static_cast<unsigned char>(byte) < 0x21 || byte == '>';
}

// Tests the start of the line, so text after the closing bracket does not matter. Lower-casing by
// hand keeps the test independent of the locale.
bool IsSectionLine(std::string_view line) {
  constexpr std::string_view kLower = "[object]";
  if (line.size() < kLower.size()) return false;
  for (size_t i = 0; i < kLower.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLower[i]) return false;
  }
  return true;
}

// An optional minus sign and decimal digits only, within [lo, hi].
bool ParseDecimal(std::string_view text, int64_t lo, int64_t hi, int64_t& value) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  // Accumulate as a negative number so that the minimum fits.
  int64_t result = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    int digit = c - '0';
    // Checks that result * 10 - digit still fits before computing it. With digit 8 the limit is
    // -922337203685477580, which leads exactly to the minimum; with digit 9 the limit is
    // -922337203685477579, so the same prefix is refused.
    if (result < (kMin + digit) / 10) return false;
    result = result * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart in 64 bits, so 9223372036854775808 without a minus
    // sign is refused rather than negated.
    if (result == kMin) return false;
    result = -result;
  }
  if (result < lo || result > hi) return false;
  value = result;
  return true;
}

std::string Ansi(std::u16string_view text) {
  return WideToCodePage(text, kAnsiCodePage);
}

std::u16string FromAnsi(std::string_view bytes) {
  return CodePageToWide(bytes, kAnsiCodePage);
}

// A stored icon: a data URL, or the legacy Base64 of an icon file.
std::string ReadIcon(const std::string& value) {
  return ToDataUrl(value, "image/x-icon");
}

// A UTF-8 text key, or its legacy ANSI key when that is empty or missing.
std::u16string LoadTextWithLegacy(TAnStream& stream, std::string_view key,
                                  std::string_view legacy_key) {
  std::string value = stream.LoadStrValue(key);
  if (!value.empty()) return Utf8ToWide(value);
  return FromAnsi(stream.LoadStrValue(legacy_key));
}

// Decodes UTF-8 first and then restores the line breaks, the reverse of the order in which the
// records' Save methods escape and encode.
std::u16string LoadEscapedText(TAnStream& stream, std::string_view key) {
  return UnescapeLineBreaks(Utf8ToWide(stream.LoadStrValue(key)));
}

// The mark is stored with 0 and 1 exchanged, so that a missing key reads as
// the standard mark.
int32_t IconMarkToLabl(TIconMark mark) {
  if (mark == mkCustom) return 1;
  if (mark == mkStandard) return 0;
  return mark;
}

// A stored 1 is taken as the custom mark before the range test; other numbers are kept from
// mkMark1 to mkDecember, and the rest fall back to mkStandard.
TIconMark LablToIconMark(int32_t value) {
  if (value == 1) return mkCustom;
  // Out-of-range values (crafted files) would index past the mark pictures.
  if (value < mkMark1 || value > mkDecember) return mkStandard;
  return static_cast<TIconMark>(value);
}

std::atomic<TDateTime (*)()> g_last_save_clock{nullptr};

TDateTime LastSaveNow() {
  // Loaded once into a local, so that the test and the call use the same pointer even if another
  // thread changes the clock in between.
  TDateTime (*clock)() = g_last_save_clock.load();
  return clock ? clock() : NowLocal();
}

}  // namespace

// ---- TAnStream -----------------------------------------------------------------

TAnStream::TAnStream(SCType isWrite, const std::u16string& FN) : WriteMode_(isWrite) {
  const std::string path = WideToUtf8(FN);
  if (isWrite == scRead) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A failed read discards what was read so far: the stream stays at its end with okcreate()
      // false, so half a file is not taken for a whole one.
      if (n < 0) ok = false;
      if (n <= 0) break;
      str.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) {
      str.clear();
      return;
    }
    StartReading();
  } else if (isWrite == scWrite) {
    // The file is emptied on opening, before any record exists. The header goes straight to the
    // file and not through sb_, and okcreate_ becomes true only if that write succeeds.
    fh_ = platform::SysOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fh_ < 0) return;
    std::string header(kHeaderLine);
    header += "\r\n";
    okcreate_ = platform::WriteAll(fh_, header);
  } else {
    okcreate_ = true;
  }
}

TAnStream::TAnStream(std::string astr) : WriteMode_(scRead), str(std::move(astr)) {
  StartReading();
}

TAnStream::~TAnStream() {
  if (fh_ >= 0) ::close(fh_);
}

// Runs inside the constructors, where the virtual LoadIntValue call reaches this class's own
// version and not an override. The store pushed here stays at the bottom of Stack and holds the
// lines before the first section, so outside LoadClass the Load methods look there.
void TAnStream::StartReading() {
  okcreate_ = true;
  FEof = false;
  CurP = 0;
  Stack.emplace_back();
  TStore& first = Stack.back();
  bool met = FillStore(first);
  // Running out of text early is accepted: an empty text gives a valid stream with Count 0 that is
  // already at its end. Only 300 lines without a section line make the stream invalid.
  if (!met && first.Lines.size() >= TStore::kMaxLines) {
    // No section within the first lines: not a record file.
    okcreate_ = false;
    FEof = true;
    FCount = 0;
    return;
  }
  FCount = LoadIntValue("Count", 0);
}

// Blank lines disappear because CR and LF are themselves skipped bytes. From "  > Id=5" followed
// by CR LF the caller gets "Id=5"; blanks at the end of a line stay in the view.
bool TAnStream::ReadLine(std::string_view& line) {
  const size_t size = str.size();
  while (CurP < size && IsSkippedByte(str[CurP])) ++CurP;
  if (CurP >= size) {
    FEof = true;
    return false;
  }
  const size_t start = CurP;
  while (CurP < size && str[CurP] != '\r' && str[CurP] != '\n') ++CurP;
  line = std::string_view(str).substr(start, CurP - start);
  // The stream stays on the line break; the end of the text is the end of
  // the stream only when nothing but skipped bytes remain.
  size_t next = CurP;
  while (next < size && IsSkippedByte(str[next])) ++next;
  // Setting the end flag along with the last line lets Eof() be right before another read is
  // tried. A section line with nothing after it therefore yields no record.
  if (next >= size) FEof = true;
  return true;
}

bool TAnStream::FillStore(TStore& store) {
  store.Lines.clear();
  while (!FEof && store.Lines.size() < TStore::kMaxLines) {
    std::string_view line;
    if (!ReadLine(line)) return false;
    // The section line is stored too and counts towards kMaxLines. It belongs to the next record,
    // which is why the next call starts directly on that record's keys.
    store.Lines.push_back(line);
    if (IsSectionLine(line)) return true;
  }
  return false;
}

// Expects CurP to stand just after a section line, as StartReading and the previous call leave it.
// Pushing a store makes the new section the current one for the Load methods, and popping it
// brings back the lines before the first section.
std::unique_ptr<TClass> TAnStream::LoadClass() {
  if (FEof || WriteMode_ != scRead) return nullptr;
  Stack.emplace_back();
  TStore& store = Stack.back();
  bool met = FillStore(store);
  // An overlong section ends the reading of the file after its record.
  if (!met && store.Lines.size() >= TStore::kMaxLines) FEof = true;
  // A section without a readable Type counts as type 0, which is a category in a TBaseStream. For
  // an unknown type the lines have already been consumed, so the next call goes on with the
  // following section.
  std::unique_ptr<TClass> record = CreateTClass(LoadIntValue("Type", 0));
  if (record) record->Load(*this);
  Stack.pop_back();
  return record;
}

void TAnStream::SaveClass(const TClass& DataObj) {
  int32_t type = GetTClassType(DataObj);
  // Leaves before anything is appended, so that an unknown record does not leave an empty section
  // behind.
  if (type < 0) return;
  sb_ += kSectionLine;
  sb_ += "\r\n";
  StoreIntValue("Type", type);
  DataObj.Save(*this);
}

// Successive calls append to the file one after another. The buffer is emptied only after both the
// write and the flush to disk have succeeded.
bool TAnStream::WriteBufer() {
  if (WriteMode_ != scWrite || fh_ < 0 || !okcreate_) return false;
  if (!platform::WriteAll(fh_, sb_) || !platform::FsyncFile(fh_)) return false;
  sb_.clear();
  return true;
}

std::string TAnStream::GetBufer() {
  // The exchange guarantees an empty buffer afterwards, which a plain move would not.
  return std::exchange(sb_, std::string());
}

// Call it before the first SaveClass: the reader looks for Count among the lines ahead of the
// first section, and a later line would become a key of some record.
void TAnStream::SetCount(int32_t i) {
  if (WriteMode_ == scWrite) StoreIntValue("Count", i);
}

bool TAnStream::FindValue(std::string_view key, std::string_view& value) const {
  if (Stack.empty()) return false;
  for (std::string_view line : Stack.back().Lines) {
    // The size test must come first, as it keeps the index inside the line. Requiring "=" right
    // after the key stops "AdF" from matching "AdF2=x". Case counts, so "id" and "Id" are
    // different keys.
    if (line.size() > key.size() && line[key.size()] == '=' && line.starts_with(key)) {
      value = line.substr(key.size() + 1);
      return true;
    }
  }
  return false;
}

void TAnStream::AppendLine(std::string_view key, std::string_view value) {
  sb_ += key;
  sb_ += '=';
  // Marks where the value begins, so the loop below cleans the value alone; keys must not contain
  // line breaks or "=" themselves.
  const size_t start = sb_.size();
  sb_ += value;
  // A line break inside the value would end the line and inject lines.
  for (size_t i = start; i < sb_.size(); ++i) {
    if (sb_[i] == '\r' || sb_[i] == '\n') sb_[i] = ' ';
  }
  sb_ += "\r\n";
}

int32_t TAnStream::LoadIntValue(std::string_view key, int32_t def) {
  // The cast loses nothing, because the range is checked during parsing: 3000000000 gives def and
  // not a wrapped negative number.
  return static_cast<int32_t>(LoadInt64ValueIn(key, def, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
}

int64_t TAnStream::LoadInt64Value(std::string_view key, int64_t def) {
  return LoadInt64ValueIn(key, def, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max());
}

int64_t TAnStream::LoadInt64ValueIn(std::string_view key, int64_t def, int64_t lo, int64_t hi) {
  std::string_view value;
  if (!FindValue(key, value)) return def;
  int64_t number = 0;
  return ParseDecimal(TrimView(value), lo, hi, number) ? number : def;
}

std::string TAnStream::LoadStrValue(std::string_view key) {
  std::string_view value;
  return FindValue(key, value) ? std::string(value) : std::string();
}

std::string TAnStream::LoadLongStrValue(std::string_view key) {
  return LoadStrValue(key);
}

bool TAnStream::LoadBoolValue(std::string_view key) {
  std::string_view value;
  // The comparison is exact, so "true" and "1" read as false.
  return FindValue(key, value) && TrimView(value) == "True";
}

int32_t TAnStream::LoadLongValue(std::string_view key) {
  std::string_view value;
  if (!FindValue(key, value) || TrimView(value).empty()) return 0;
  int64_t number = 0;
  if (!ParseDecimal(TrimView(value), std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max(), number)) {
    throw std::invalid_argument("not an integer: " + std::string(value));
  }
  return static_cast<int32_t>(number);
}

int64_t TAnStream::LoadCompValue(std::string_view key) {
  std::string_view value;
  if (!FindValue(key, value) || TrimView(value).empty()) return 0;
  const std::string text(TrimView(value));
  char* end = nullptr;
  errno = 0;
  // strtod follows the locale's decimal separator.
  double number = std::strtod(text.c_str(), &end);
  // Each test stops a different input: leftover characters as in "12x", numbers beyond the range
  // of a double, and the words "inf" and "nan", which strtod accepts. The 9.2e18 limit lies just
  // below 2^63, so llround cannot overflow. Halves round away from zero: 2.5 becomes 3 and -2.5
  // becomes -3.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(number) ||
      std::fabs(number) >= 9.2e18) {
    throw std::invalid_argument("not a number: " + text);
  }
  return std::llround(number);
}

TDateTime TAnStream::LoadDateValue(std::string_view key) {
  std::string_view value;
  if (!FindValue(key, value) || TrimView(value).empty()) return 0;
  const std::string text(TrimView(value));
  std::tm parts{};
  const char* end = ::strptime(text.c_str(), "%x", &parts);
  TDateTime date = 0;
  // A null end means no match, and a leftover character means extra text. tm counts years from
  // 1900 and months from 0, so 5 March 2024 arrives as 124, 2, 5 and is encoded as 2024, 3, 5.
  if (!end || *end != '\0' ||
      !TryEncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, 0, 0, 0, 0, date)) {
    throw std::invalid_argument("not a date: " + text);
  }
  return date;
}

void TAnStream::StoreIntValue(std::string_view key, int32_t v) {
  AppendLine(key, std::to_string(v));
}

void TAnStream::StoreInt64Value(std::string_view key, int64_t v) {
  AppendLine(key, std::to_string(v));
}

void TAnStream::StoreIntValueEx(std::string_view key, int32_t v) {
  if (v != 0) StoreIntValue(key, v);
}

void TAnStream::StoreInt64ValueEx(std::string_view key, int64_t v) {
  if (v != 0) StoreInt64Value(key, v);
}

void TAnStream::StoreStrValue(std::string_view key, std::string_view v) {
  AppendLine(key, v);
}

void TAnStream::StoreStrValueEx(std::string_view key, std::string_view v) {
  if (!v.empty()) StoreStrValue(key, v);
}

void TAnStream::StoreLongStrValue(std::string_view key, std::string_view v) {
  StoreStrValue(key, v);
}

void TAnStream::StoreBoolValue(std::string_view key, bool v) {
  AppendLine(key, v ? "True" : "False");
}

void TAnStream::StoreBoolValueEx(std::string_view key, bool v) {
  if (v) StoreBoolValue(key, v);
}

void TAnStream::StoreLongValue(std::string_view key, int32_t v) {
  StoreIntValue(key, v);
}

void TAnStream::StoreCompValue(std::string_view key, int64_t v) {
  AppendLine(key, std::to_string(v));
}

void TAnStream::StoreDateValue(std::string_view key, TDateTime v) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  // A date that cannot be decoded is written as an empty value, which LoadDateValue reads back as
  // 0.
  if (!DecodeDateTime(v, year, month, day, hour, minute, second, msec)) {
    AppendLine(key, "");
    return;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  char text[64];
  // Text and parser share the locale's "%x" format, so a date must be read under the same locale
  // it was written in.
  size_t n = std::strftime(text, sizeof text, "%x", &parts);
  AppendLine(key, std::string_view(text, n));
}

bool TAnStream::ValueExists(std::string_view key) {
  std::string_view value;
  return FindValue(key, value);
}

// ---- Stream classes --------------------------------------------------------------

std::unique_ptr<TClass> TContainersStream::CreateTClass(int32_t ClassType) const {
  if (ClassType == rtLastSave) return std::make_unique<TLastSaveCont>();
  return nullptr;
}

int32_t TContainersStream::GetTClassType(const TClass& DataObj) const {
  if (dynamic_cast<const TLastSaveCont*>(&DataObj)) return rtLastSave;
  // Failure is -1 and not 0, because 0 is the valid number of a category; the derived classes rely
  // on this when they test for type >= 0.
  return -1;
}

std::unique_ptr<TClass> TBaseStream::CreateTClass(int32_t ClassType) const {
  // The inherited types are asked first, so a derived stream adds its own to them. A type added
  // here must also be added to GetTClassType, or it could be read but not saved.
  if (auto record = TContainersStream::CreateTClass(ClassType)) return record;
  switch (ClassType) {
    case rtCat:
      return std::make_unique<TCatCont>();
    case rtPage:
      return std::make_unique<TPageCont>();
    case rtBase:
      return std::make_unique<TBaseCont>();
    case rtBookmark:
      return std::make_unique<TBookmarkCont>();
    default:
      return nullptr;
  }
}

int32_t TBaseStream::GetTClassType(const TClass& DataObj) const {
  int32_t type = TContainersStream::GetTClassType(DataObj);
  if (type >= 0) return type;
  // The four classes do not derive from one another, so the order of the tests is free. A plain
  // TItemCont matches none of them and is not saved.
  if (dynamic_cast<const TCatCont*>(&DataObj)) return rtCat;
  if (dynamic_cast<const TPageCont*>(&DataObj)) return rtPage;
  if (dynamic_cast<const TBookmarkCont*>(&DataObj)) return rtBookmark;
  if (dynamic_cast<const TBaseCont*>(&DataObj)) return rtBase;
  return -1;
}

std::unique_ptr<TClass> TMarksStream::CreateTClass(int32_t ClassType) const {
  if (auto record = TContainersStream::CreateTClass(ClassType)) return record;
  if (ClassType == rtMarks) return std::make_unique<TMarksCont>();
  return nullptr;
}

int32_t TMarksStream::GetTClassType(const TClass& DataObj) const {
  int32_t type = TContainersStream::GetTClassType(DataObj);
  if (type >= 0) return type;
  if (dynamic_cast<const TMarksCont*>(&DataObj)) return rtMarks;
  return -1;
}

// ---- Dates ---------------------------------------------------------------------------

int64_t DateTimeToRecordInt(TDateTime date) {
  int64_t value = 0;
  static_assert(sizeof value == sizeof date);
  std::memcpy(&value, &date, sizeof value);
  return value;
}

TDateTime RecordIntToDateTime(int64_t value) {
  TDateTime date = 0;
  std::memcpy(&date, &value, sizeof date);
  return date;
}

void SetLastSaveClock(TDateTime (*clock)()) {
  g_last_save_clock.store(clock);
}

// ---- Records -------------------------------------------------------------------------

void TLastSaveCont::Load(TAnStream& DataStream) {
  date = RecordIntToDateTime(DataStream.LoadInt64Value("Date", 0));
}

void TLastSaveCont::Save(TAnStream& DataStream) const {
  // The date member is ignored here, so loading this record and saving it again changes its stored
  // time.
  DataStream.StoreInt64Value("Date", DateTimeToRecordInt(LastSaveNow()));
}

void WriteLastSaveRecord(TAnStream& stream) {
  stream.SaveClass(TLastSaveCont());
}

// These texts are in code page 1252, unlike the UTF-8 texts of the category and item records.
// Empty lists are left out by Save and come back as empty texts.
void TBaseCont::Load(TAnStream& DataStream) {
  id = FromAnsi(DataStream.LoadStrValue("id"));
  FavCats = FromAnsi(DataStream.LoadStrValue("FavCats"));
  HistoryCats = FromAnsi(DataStream.LoadStrValue("HistoryCats"));
  CurCatId = DataStream.LoadIntValue("catid", 0);
  CurItemId = DataStream.LoadIntValue("pageid", 0);
  version = DataStream.LoadIntValue("version", 0);
}

void TBaseCont::Save(TAnStream& DataStream) const {
  DataStream.StoreStrValue("id", Ansi(id));
  DataStream.StoreStrValueEx("FavCats", Ansi(FavCats));
  DataStream.StoreStrValueEx("HistoryCats", Ansi(HistoryCats));
  DataStream.StoreIntValue("catid", CurCatId);
  DataStream.StoreIntValue("pageid", CurItemId);
  DataStream.StoreIntValue("version", kBaseVersion);
}

void TCatCont::Load(TAnStream& DataStream) {
  Title = LoadTextWithLegacy(DataStream, "WTitle", "Title");
  comment = LoadEscapedText(DataStream, "Desc");
  id = DataStream.LoadIntValue("Id", 0);
  int32_t thumb_id = DataStream.LoadIntValue("ThumbPageId", 0);
  // Needs id, so it must follow the line that loads it. Only the page number is stored: with Id=7
  // and ThumbPageId=12 the result is {7, 12}, and 0 stands for no thumbnail.
  ThumbItemId = thumb_id != 0 ? TItemId{id, thumb_id} : TItemId{};
  level = DataStream.LoadIntValue("Level", 0);
  FName = LoadTextWithLegacy(DataStream, "WFileName", "FileName");
  Icon = ReadIcon(DataStream.LoadStrValue("Icon"));
  Date = RecordIntToDateTime(DataStream.LoadInt64Value("Date", 0));
  SortBy = DataStream.LoadIntValue("SortBy", 0);
  // The default -1 keeps an unknown count apart from a category that really has 0 items.
  ItemCount = DataStream.LoadIntValue("PC", -1);
  AutoYMName = Utf8ToWide(DataStream.LoadStrValue("AutoYMName"));
  AutoDayName = Utf8ToWide(DataStream.LoadStrValue("AutoDayName"));
  Thumb = Utf8ToWide(DataStream.LoadStrValue("Thumb"));
}

void TCatCont::Save(TAnStream& DataStream) const {
  // The UTF-8 keys alone are written, so a record read from the legacy Title or FileName keys
  // changes over to the new ones when saved.
  DataStream.StoreStrValue("WTitle", WideToUtf8(Title));
  DataStream.StoreStrValueEx("Desc", WideToUtf8(EscapeLineBreaks(comment)));
  DataStream.StoreIntValue("ThumbPageId", ThumbItemId.IsEmpty() ? 0 : ThumbItemId.id);
  DataStream.StoreIntValue("Level", level);
  DataStream.StoreStrValueEx("WFileName", WideToUtf8(TrimRightBlanks(FName)));
  DataStream.StoreStrValueEx("Icon", Icon);
  DataStream.StoreInt64Value("Date", DateTimeToRecordInt(Date));
  DataStream.StoreIntValue("SortBy", SortBy);
  DataStream.StoreIntValue("Id", id);
  DataStream.StoreIntValue("PC", ItemCount);
  DataStream.StoreStrValueEx("AutoYMName", WideToUtf8(AutoYMName));
  DataStream.StoreStrValueEx("AutoDayName", WideToUtf8(AutoDayName));
}

void TItemCont::Load(TAnStream& DataStream) {
  Title = LoadTextWithLegacy(DataStream, "WTitle", "Title");
  Comment = LoadEscapedText(DataStream, "Comment");
  KeyWords = LineBreaksToSpaces(LoadEscapedText(DataStream, "KeyWords"));
  AdF = DataStream.LoadStrValue("AdF");
  AdD = Utf8ToWide(DataStream.LoadStrValue("AdD"));
  AdF2 = DataStream.LoadStrValue("AdF2");
  AdD2 = DataStream.LoadStrValue("AdD2");
  FName = Utf8ToWide(DataStream.LoadStrValue("FileName"));
  URL = LoadTextWithLegacy(DataStream, "WURL", "URL");
  Date = RecordIntToDateTime(DataStream.LoadInt64Value("Date", 0));
  IconMark = LablToIconMark(DataStream.LoadIntValue("Labl", 0));
  id = DataStream.LoadIntValue("Id", 0);
  Icon = ReadIcon(DataStream.LoadStrValue("Icon"));
  int32_t checked = DataStream.LoadIntValue("Ico", 0);
  // Out-of-range numbers become 0 before the cast. Without the test 259 would wrap to 3 and pass
  // for a checked icon.
  IsImg = checked >= 0 && checked <= 255 ? static_cast<uint8_t>(checked) : 0;
  ImgHeight = 0;
  ImgWidth = 0;
  if (IsImg == 3) {
    ImgHeight = DataStream.LoadIntValue("IH", 0);
    ImgWidth = DataStream.LoadIntValue("IW", 0);
  }
}

void TItemCont::Save(TAnStream& DataStream) const {
  DataStream.StoreStrValue("WTitle", WideToUtf8(DecodeNumericEntities(Title)));
  // Entities are decoded before line breaks are escaped, so that a break produced by decoding is
  // escaped too and not flattened to a blank by AppendLine.
  DataStream.StoreStrValueEx("Comment",
                             WideToUtf8(EscapeLineBreaks(DecodeNumericEntities(Comment))));
  DataStream.StoreStrValueEx("KeyWords", WideToUtf8(EscapeLineBreaks(KeyWords)));
  DataStream.StoreStrValueEx("AdF", AdF);
  DataStream.StoreStrValueEx("AdD", WideToUtf8(AdD));
  DataStream.StoreStrValueEx("AdF2", AdF2);
  DataStream.StoreStrValueEx("AdD2", AdD2);
  DataStream.StoreStrValue("FileName", WideToUtf8(FName));
  DataStream.StoreStrValue("WURL", WideToUtf8(URL));
  DataStream.StoreInt64Value("Date", DateTimeToRecordInt(Date));
  DataStream.StoreIntValue("Labl", IconMarkToLabl(IconMark));
  DataStream.StoreIntValue("Id", id);
  DataStream.StoreStrValueEx("Icon", Icon);
  // Other values of IsImg are not stored and read back as 0, with both sizes 0.
  if (IsImg == 3) {
    DataStream.StoreIntValue("Ico", 3);
    DataStream.StoreIntValue("IH", ImgHeight);
    DataStream.StoreIntValue("IW", ImgWidth);
  }
}

void TPageCont::Load(TAnStream& DataStream) {
  // The shared keys come from the base class. A bookmark uses that part unchanged, so in the file
  // its Type is what sets it apart from a page without CRCs.
  TItemCont::Load(DataStream);
  CRCs = DataStream.LoadStrValue("CRCs");
}

void TPageCont::Save(TAnStream& DataStream) const {
  TItemCont::Save(DataStream);
  DataStream.StoreStrValueEx("CRCs", CRCs);
}

void TMarksCont::Load(TAnStream& DataStream) {
  marks = DataStream.LoadStrValue("marks");
}

void TMarksCont::Save(TAnStream& DataStream) const {
  // Written even when empty, unlike the optional keys stored through StoreStrValueEx.
  DataStream.StoreStrValue("marks", marks);
}

}  // namespace sorvane

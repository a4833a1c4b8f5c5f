/*
 * Holds a page or bookmark item as nested records (content files, metadata, citation) and converts
 * them to and from JSON. Loading an item passes parts of one JSON tree down to the member records,
 * and a missing required part makes the load fail instead of yielding a partial item. Citations
 * have a second form as well: two pairs of strings, one listing field codes and the other the
 * matching values, lined up by position. Packing and unpacking share one code table, so both
 * directions agree on which code belongs to which field.
 */
#include "common/item_data.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "common/fuzzy_find.h"
#include "common/json_data.h"
#include "common/string_functions.h"
#include "common/url_helpers.h"

namespace sorvane {

namespace {

// The same separator in two widths, because AdD holds UTF-16 text while AdF, AdF2 and AdD2 hold
// bytes. Both must keep the same value.
constexpr char16_t kSep = u'\x03';
constexpr char kSepByte = '\x03';

// Removes the characters of value 32 and below at both ends.
std::u16string Trimmed(std::u16string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && text[start] <= u' ') ++start;
  while (end > start && text[end - 1] <= u' ') --end;
  // For text that is all blanks start has already met end, so the result is empty; pack relies on
  // this to skip blank fields.
  return std::u16string(text.substr(start, end - start));
}

// The citation fields packed into AdF and AdD, by their codes.
struct TCitationField {
  std::string_view code;
  // A pointer to member lets pack read and ReplaceFromAdVars write through the same table entry.
  std::u16string TItemCitation::*field;
};
// An entry added here is handled by both pack and ReplaceFromAdVars. TitleType and PostingDate are
// absent because they travel in AdF2 and AdD2 under their own codes.
constexpr TCitationField kPackedFields[] = {
    {"f1", &TItemCitation::Author},        {"f2", &TItemCitation::Copyright},
    {"f4", &TItemCitation::BookTitle},     {"f5", &TItemCitation::Editor},
    {"f6", &TItemCitation::Translator},    {"f8", &TItemCitation::NameOfTheForum},
    {"f9", &TItemCitation::CityPublished}, {"f11", &TItemCitation::Publisher},
    {"c1", &TItemCitation::Custom1},       {"c2", &TItemCitation::Custom2},
    {"c3", &TItemCitation::Custom3},
};

// Reads separated pieces one at a time: a piece runs up to the next
// separator; the last one may lack it.
template <typename Char>
class TPieceReader {
 public:
  // Keeps only a view of the text, so the string passed in must outlive the reader and stay
  // unchanged while pieces are in use.
  TPieceReader(std::basic_string_view<Char> text, Char sep) : text_(text), sep_(sep) {}
  // The next piece; false when the text is used up. With need_sep a piece
  // that is not closed by a separator does not count.
  bool Next(std::basic_string_view<Char>& piece, bool need_sep) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find(sep_, pos_);
    if (end == text_.npos) {
      // With a bar for the separator, "f1|f2" gives f1 and then false when need_sep is set, but f1
      // and f2 when it is not.
      if (need_sep) return false;
      end = text_.size();
    }
    piece = text_.substr(pos_, end - pos_);
    // After an unclosed last piece this lands one past the size, which is why the check above uses
    // >=. Text that ends in a separator gives no extra empty piece.
    pos_ = end + 1;
    return true;
  }

 private:
  std::basic_string_view<Char> text_;
  Char sep_;
  size_t pos_ = 0;
};

// A decimal number of which the low eight bits count; 0 when not a number.
CitStyleType TitleTypeFromText(std::string_view text) {
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters or an overflow count as not a number, so "1x" becomes 0 and gives cstHome.
  if (error != std::errc() || end != text.data() + text.size()) value = 0;
  return (value & 0xFF) == 0 ? cstHome : cstOnline;
}

// Same low-byte rule as for text: 256 gives cstHome, 257 gives cstOnline.
CitStyleType TitleTypeFromNumber(int32_t value) {
  return (value & 0xFF) == 0 ? cstHome : cstOnline;
}

// The range is checked before the cast, so a stored number outside mkCustom to mkDecember becomes
// mkCustom.
TIconMark IconMarkFromNumber(int32_t value) {
  return value >= mkCustom && value <= mkDecember ? static_cast<TIconMark>(value) : mkCustom;
}

}  // namespace

// ---- TItemMetaData ---------------------------------------------------------

std::unique_ptr<TItemMetaData> TItemMetaData::Create(const TJSONData* json) {
  auto meta = std::make_unique<TItemMetaData>();
  if (json) meta->FromJSON(*json);
  return meta;
}

std::unique_ptr<TItemMetaData> TItemMetaData::clone() const {
  return std::make_unique<TItemMetaData>(*this);
}

void TItemMetaData::assign(const TItemMetaData& source) {
  *this = source;
}

void TItemMetaData::Clear() {
  *this = TItemMetaData();
  // Set after the reset so that a cleared record ends with mkStandard, whereas FromJSON falls back
  // to mkCustom for a number out of range.
  IconMark = mkStandard;
}

void TItemMetaData::FromJSON(const TJSONData& json) {
  title = json.GetWideStr(u"title");
  url = json.GetWideStr(u"url");
  comment = json.GetWideStr(u"comment");
  KeyWords = json.GetWideStr(u"keyWords");
  date = json.GetDate(u"date");
  IconMark = IconMarkFromNumber(json.GetInteger(u"iconMark", mkCustom));
}

std::unique_ptr<TJSONData> TItemMetaData::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddWideStr(u"title", title);
  json->AddWideStr(u"url", url);
  json->AddWideStr(u"comment", comment);
  json->AddWideStr(u"keyWords", KeyWords);
  json->AddDate(u"date", date);
  json->AddInteger(u"iconMark", IconMark);
  return json;
}

// ---- TItemCitation ---------------------------------------------------------

std::unique_ptr<TItemCitation> TItemCitation::Create(const TJSONData* json) {
  auto citation = std::make_unique<TItemCitation>();
  if (json) citation->FromJSON(*json);
  return citation;
}

std::unique_ptr<TItemCitation> TItemCitation::clone() const {
  return std::make_unique<TItemCitation>(*this);
}

void TItemCitation::assign(const TItemCitation& source) {
  *this = source;
}

void TItemCitation::Clear() {
  *this = TItemCitation();
}

void TItemCitation::FromJSON(const TJSONData& json) {
  Author = json.GetWideStr(u"author");
  Copyright = json.GetWideStr(u"copyright");
  BookTitle = json.GetWideStr(u"bookTitle");
  Editor = json.GetWideStr(u"editor");
  Translator = json.GetWideStr(u"translator");
  TitleType = TitleTypeFromNumber(json.GetInteger(u"titleType", cstHome));
  NameOfTheForum = json.GetWideStr(u"nameOfTheForum");
  CityPublished = json.GetWideStr(u"cityPublished");
  PostingDate = json.GetWideStr(u"postingDate");
  Publisher = json.GetWideStr(u"publisher");
  Custom1 = json.GetWideStr(u"custom1");
  Custom2 = json.GetWideStr(u"custom2");
  Custom3 = json.GetWideStr(u"custom3");
}

std::unique_ptr<TJSONData> TItemCitation::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddWideStr(u"author", Author);
  json->AddWideStr(u"copyright", Copyright);
  json->AddWideStr(u"bookTitle", BookTitle);
  json->AddWideStr(u"editor", Editor);
  json->AddWideStr(u"translator", Translator);
  json->AddInteger(u"titleType", TitleType);
  json->AddWideStr(u"nameOfTheForum", NameOfTheForum);
  json->AddWideStr(u"cityPublished", CityPublished);
  json->AddWideStr(u"postingDate", PostingDate);
  json->AddWideStr(u"publisher", Publisher);
  json->AddWideStr(u"custom1", Custom1);
  json->AddWideStr(u"custom2", Custom2);
  json->AddWideStr(u"custom3", Custom3);
  return json;
}

// Writes each code and its value in the same step, so the nth code belongs to the nth value. With
// a bar for the separator, Author "Ann" and Publisher "Oak" give AdF "f1|f11|" and AdD "Ann|Oak|".
void TItemCitation::pack(std::string& AdF, std::u16string& AdD, std::string& AdF2,
                         std::string& AdD2) const {
  AdF.clear();
  AdD.clear();
  AdF2.clear();
  AdD2.clear();
  for (const auto& packed : kPackedFields) {
    std::u16string value = Trimmed(this->*packed.field);
    // A blank field must be left out of both strings; dropping just its value would shift the
    // later values to the wrong codes.
    if (value.empty()) continue;
    AdF.append(packed.code).push_back(kSepByte);
    AdD.append(value).push_back(kSep);
  }
  // cstHome is expressed by leaving f7 out, so a reader sees no title type at all in that case.
  if (TitleType != cstHome) {
    AdF2.append("f7").push_back(kSepByte);
    AdD2.append(std::to_string(TitleType)).push_back(kSepByte);
  }
  if (!Trimmed(PostingDate).empty()) {
    AdF2.append("pd").push_back(kSepByte);
    // AdD2 is a byte string, so the date is converted to UTF-8 here and back to wide text in
    // ReplaceFromAdVars.
    AdD2.append(WideToUtf8(NormalizeDateText(PostingDate))).push_back(kSepByte);
  }
}

void TItemCitation::FromAdVars(const std::string& AdF, const std::u16string& AdD,
                               const std::string& AdF2, const std::string& AdD2) {
  // Clearing first makes fields without a code end up reset; ReplaceFromAdVars alone would keep
  // their old values.
  Clear();
  ReplaceFromAdVars(AdF, AdD, AdF2, AdD2);
}

// Overwrites just the fields whose codes occur. Since pack omits blank fields, merging its output
// cannot blank out a field that was filled before.
void TItemCitation::ReplaceFromAdVars(const std::string& AdF, const std::u16string& AdD,
                                      const std::string& AdF2, const std::string& AdD2) {
  TPieceReader<char> codes(AdF, kSepByte);
  TPieceReader<char16_t> values(AdD, kSep);
  std::string_view code;
  std::u16string_view value;
  // Codes and values advance together and the loop ends with the shorter list. A code must be
  // closed by a separator to count, while the last value may lack one.
  while (codes.Next(code, true) && values.Next(value, false)) {
    for (const auto& packed : kPackedFields) {
      // An unknown code matches nothing, yet its value has been consumed, so later pairs stay
      // aligned. If a code occurs twice, the later value wins.
      if (packed.code == code) this->*packed.field = std::u16string(value);
    }
  }
  TPieceReader<char> codes2(AdF2, kSepByte);
  TPieceReader<char> values2(AdD2, kSepByte);
  std::string_view value2;
  while (codes2.Next(code, true) && values2.Next(value2, false)) {
    if (code == "f7") TitleType = TitleTypeFromText(value2);
    if (code == "pd") PostingDate = NormalizeDateText(Utf8ToWide(value2));
  }
}

// ---- TItemContentFile ------------------------------------------------------

std::unique_ptr<TItemContentFile> TItemContentFile::clone() const {
  return std::make_unique<TItemContentFile>(*this);
}

void TItemContentFile::assign(const TItemContentFile& source) {
  *this = source;
}

void TItemContentFile::Clear() {
  *this = TItemContentFile();
}

void TItemContentFile::FromJSON(const TJSONData& json) {
  // Stored as base64 because the content may be arbitrary bytes, which a JSON string cannot carry
  // directly.
  data = json.GetStrFromBase64(u"data");
  TextData = json.GetWideStr(u"TextData");
  url = json.GetWideStr(u"url");
  mime = json.GetWideStr(u"mime");
  chset = json.GetWideStr(u"chset");
}

std::unique_ptr<TJSONData> TItemContentFile::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddStrAsBase64(u"data", data);
  json->AddWideStr(u"TextData", TextData);
  json->AddWideStr(u"url", url);
  json->AddWideStr(u"mime", mime);
  json->AddWideStr(u"chset", chset);
  return json;
}

// ---- TItemContent ----------------------------------------------------------

std::unique_ptr<TItemContent> TItemContent::Create(const TJSONData* json) {
  auto content = std::make_unique<TItemContent>();
  // A null json gives empty content, while json that cannot be read gives a null pointer, so
  // callers must check the result.
  if (json && !content->FromJSON(json)) return nullptr;
  return content;
}

// The files are held by value, so the copy has its own; pointers returned by the find methods
// still refer to the original.
std::unique_ptr<TItemContent> TItemContent::clone() const {
  return std::make_unique<TItemContent>(*this);
}

void TItemContent::assign(const TItemContent& source) {
  *this = source;
}

void TItemContent::Clear() {
  MainFile.Clear();
  files.clear();
}

bool TItemContent::FromJSON(const TJSONData* json) {
  // Clearing comes before any check, so after a failure the content is empty, not the previous
  // one.
  Clear();
  if (!json) return true;
  const TJSONData* main = json->GetObject(u"main");
  const TJSONData* list = json->GetObject(u"files");
  if (!main || !list) return false;
  // Files are gathered in a separate object, so a bad entry late in the list does not leave the
  // earlier ones behind.
  TItemContent read;
  read.MainFile.FromJSON(*main);
  read.files.resize(static_cast<size_t>(list->count()));
  for (int32_t i = 0; i < list->count(); ++i) {
    const TJSONData* file = list->GetObject(i);
    if (!file || file->DataType() != jsObject) return false;
    read.files[static_cast<size_t>(i)].FromJSON(*file);
  }
  *this = std::move(read);
  return true;
}

std::unique_ptr<TJSONData> TItemContent::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddObject(u"main", MainFile.ToJSON());
  TJSONData* list = json->NewArray(u"files");
  for (const auto& file : files) list->AddObject(u"", file.ToJSON());
  return json;
}

// The main file is tried first and so wins over an entry in files. The result points into this
// object and must not be used after files is changed or cleared.
TItemContentFile* TItemContent::FindFileWithURL(const std::u16string& url) {
  if (SameUrl(MainFile.url, url)) return &MainFile;
  for (auto& file : files)
    if (file.url == url) return &file;
  return nullptr;
}

TItemContentFile* TItemContent::FuzzyFindFileWithURL(const std::u16string& url) {
  TFFDataContent candidates(*this);
  double score = 0;
  int found = FuzzyFindUrl(url, candidates, score, false);
  // Candidate 0 is the main file and candidate n is files[n - 1]. With three files, 3 is the last
  // valid result and maps to files[2]; a negative result means nothing was found.
  if (found < 0 || found > static_cast<int>(files.size())) return nullptr;
  return found == 0 ? &MainFile : &files[static_cast<size_t>(found) - 1];
}

// The main file comes first, so entry n belongs to files[n - 1], the same numbering
// FuzzyFindFileWithURL uses.
std::vector<std::u16string> TItemContent::GetUrls() const {
  std::vector<std::u16string> urls;
  urls.reserve(files.size() + 1);
  urls.push_back(MainFile.url);
  for (const auto& file : files) urls.push_back(file.url);
  return urls;
}

// ---- TItemData -------------------------------------------------------------

std::unique_ptr<TItemData> TItemData::Create(const TJSONData* json) {
  auto item = std::make_unique<TItemData>();
  if (json && !item->FromJSON(*json)) return nullptr;
  return item;
}

std::unique_ptr<TItemData> TItemData::clone() const {
  return std::make_unique<TItemData>(*this);
}

void TItemData::assign(const TItemData& source) {
  *this = source;
}

void TItemData::Clear() {
  ItemType = itPage;
  content.Clear();
  // Going through this Clear is what gives the emptied item the mkStandard icon mark.
  MetaData.Clear();
  citation.Clear();
  thumbnail.clear();
  icon.clear();
}

bool TItemData::FromJSON(const TJSONData& json) {
  const TJSONData* meta = json.GetObject(u"metaData");
  const TJSONData* cite = json.GetObject(u"citationData");
  // Metadata and citation are both required; returning here leaves the current item untouched.
  if (!meta || !cite) return false;
  // Read into a fresh record so that a failure leaves nothing half-read.
  TItemData read;
  // Any number other than itPage is read as a bookmark.
  read.ItemType = json.GetInteger(u"itemType", itPage) == itPage ? itPage : itBookmark;
  // A null content object is accepted and leaves the content empty, which lets bookmarks load;
  // content that is present but malformed fails the whole item.
  if (!read.content.FromJSON(json.GetObject(u"content"))) return false;
  read.MetaData.FromJSON(*meta);
  read.citation.FromJSON(*cite);
  read.thumbnail = json.GetStrFromBase64(u"thumbnail");
  read.icon = json.GetStrFromBase64(u"icon");
  *this = std::move(read);
  return true;
}

std::unique_ptr<TJSONData> TItemData::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddInteger(u"itemType", ItemType);
  // Content is written for pages only, so files held by a bookmark do not survive a round trip
  // through JSON.
  if (ItemType == itPage) json->AddObject(u"content", content.ToJSON());
  json->AddObject(u"metaData", MetaData.ToJSON());
  json->AddObject(u"citationData", citation.ToJSON());
  json->AddStrAsBase64(u"thumbnail", thumbnail);
  json->AddStrAsBase64(u"icon", icon);
  return json;
}

}  // namespace sorvane

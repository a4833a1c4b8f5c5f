// The record in which one stored item's data travels: its kind, the page
// content as files, the metadata, the citation, a thumbnail and an icon,
// with its JSON form in both directions and the packing of the citation
// into the four text fields of the item record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/date_helpers.h"

namespace sorvane {

class TJSONData;

// The icon mark an item shows in trees and lists.
enum TIconMark : uint8_t {
  mkCustom = 0,
  mkStandard = 1,
  mkMark1 = 2,
  mkMark2 = 3,
  mkMark3 = 4,
  mkMark4 = 5,
  mkMark5 = 6,
  mkMark6 = 7,
  mkMark7 = 8,
  mkMark8 = 9,
  mkMark9 = 10,
  mkMark10 = 11,
  mkMark11 = 12,
  mkMark12 = 13,
  mkMark13 = 14,
  mkMark14 = 15,
  mkMark15 = 16,
  mkMark16 = 17,
  mkMark17 = 18,
  mkMark18 = 19,
  mkJanuary = 20,
  mkFebruary = 21,
  mkMarch = 22,
  mkApril = 23,
  mkMay = 24,
  mkJune = 25,
  mkJuly = 26,
  mkAugust = 27,
  mkSeptember = 28,
  mkOctober = 29,
  mkNovember = 30,
  mkDecember = 31,
};

// What a stored item is.
enum TItemType : uint8_t {
  itPage = 0,      // a stored page with content files
  itBookmark = 1,  // a bookmark without content
};

// The reference type of a citation.
enum CitStyleType : uint8_t {
  cstHome = 0,
  cstOnline = 1,
};

// The descriptive metadata of an item.
class TItemMetaData {
 public:
  TItemMetaData() = default;
  // A new object, filled from json when one is given.
  static std::unique_ptr<TItemMetaData> Create(const TJSONData* json = nullptr);

  std::unique_ptr<TItemMetaData> clone() const;
  void assign(const TItemMetaData& source);
  // Empty texts, no date, mkStandard (a new object has mkCustom).
  void Clear();

  void FromJSON(const TJSONData& json);
  std::unique_ptr<TJSONData> ToJSON() const;

  std::u16string url;
  std::u16string title;
  std::u16string comment;
  std::u16string KeyWords;
  TDateTime date = 0;  // 0 = no date
  TIconMark IconMark = mkCustom;
};

// The citation fields of an item.
class TItemCitation {
 public:
  TItemCitation() = default;
  // A cleared citation, then filled from json when one is given.
  static std::unique_ptr<TItemCitation> Create(const TJSONData* json = nullptr);

  std::unique_ptr<TItemCitation> clone() const;
  void assign(const TItemCitation& source);
  // Empty texts, cstHome, a posting date of eight blanks.
  void Clear();

  void FromJSON(const TJSONData& json);
  std::unique_ptr<TJSONData> ToJSON() const;

  // The citation as the item record keeps it: codes and values separated
  // by U+0003. AdF, AdF2 and AdD2 are byte texts, AdD is wide text.
  void pack(std::string& AdF, std::u16string& AdD, std::string& AdF2, std::string& AdD2) const;
  // Clears, then takes the fields found in the packed texts.
  void FromAdVars(const std::string& AdF, const std::u16string& AdD, const std::string& AdF2,
                  const std::string& AdD2);
  // Takes the fields found in the packed texts; the others keep their value.
  void ReplaceFromAdVars(const std::string& AdF, const std::u16string& AdD, const std::string& AdF2,
                         const std::string& AdD2);

  std::u16string Author;
  std::u16string Copyright;
  std::u16string BookTitle;
  std::u16string Editor;
  std::u16string Translator;
  CitStyleType TitleType = cstHome;
  std::u16string NameOfTheForum;
  std::u16string CityPublished;
  // "YYYYMMDD"; an unknown part is written as blanks.
  std::u16string PostingDate = u"        ";
  std::u16string Publisher;
  std::u16string Custom1;
  std::u16string Custom2;
  std::u16string Custom3;
};

// One file of a stored page.
class TItemContentFile {
 public:
  std::unique_ptr<TItemContentFile> clone() const;
  void assign(const TItemContentFile& source);
  void Clear();

  void FromJSON(const TJSONData& json);
  std::unique_ptr<TJSONData> ToJSON() const;

  std::string data;         // the file's bytes
  std::u16string TextData;  // a text form kept beside the bytes
  std::u16string url;       // the address the file came from
  std::u16string mime;
  std::u16string chset;
};

// The files of a stored page: the main file and the others in order.
class TItemContent {
 public:
  // An empty content, then filled from json when one is given; nullptr
  // when json lacks "main" or "files".
  static std::unique_ptr<TItemContent> Create(const TJSONData* json = nullptr);

  std::unique_ptr<TItemContent> clone() const;
  void assign(const TItemContent& source);
  void Clear();

  // Empties the content, then reads it; false (content left empty) when
  // "main" or "files" is missing or an element of "files" is no object.
  bool FromJSON(const TJSONData* json);
  std::unique_ptr<TJSONData> ToJSON() const;

  // The main file when its address is the same page as url (SameUrl),
  // else the first other file whose address equals url exactly; nullptr.
  TItemContentFile* FindFileWithURL(const std::u16string& url);
  // The file the fuzzy address finder picks; nullptr when none.
  TItemContentFile* FuzzyFindFileWithURL(const std::u16string& url);
  // The main file's address followed by the other files' addresses.
  std::vector<std::u16string> GetUrls() const;

  TItemContentFile MainFile;
  std::vector<TItemContentFile> files;
};

// The whole data of one stored item.
class TItemData {
 public:
  // A new item, then filled from json when one is given; nullptr when the
  // json is not a valid item record (see FromJSON).
  static std::unique_ptr<TItemData> Create(const TJSONData* json = nullptr);

  std::unique_ptr<TItemData> clone() const;
  void assign(const TItemData& source);
  void Clear();

  // False, with this object unchanged, when "metaData" or "citationData"
  // is missing or a present "content" lacks "main" or "files".
  bool FromJSON(const TJSONData& json);
  std::unique_ptr<TJSONData> ToJSON() const;

  TItemType ItemType = itPage;
  TItemContent content;
  TItemMetaData MetaData;
  TItemCitation citation;
  std::string thumbnail;  // JPEG bytes, empty when none
  std::string icon;       // icon file bytes, empty when none
};

}  // namespace sorvane

// The categories a base remembers: those the user saved into most recently
// and the user's favourites, both lists of category ids kept in cats.dat as
// comma-separated text and served as JSON arrays of integers. Also the small
// helpers beside the base: the default category, the listed categories, the
// help-export language, the version text and the interface-language choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_helpers.h"
#include "common/history_lists.h"

namespace sorvane {

class TBaseInterface;
class TJSONData;

// The recent categories of a base, the most recent first; ids as decimal texts.
class THistoryCats : public TStringHistoryList {
 public:
  THistoryCats(int32_t AMaxCount, TBaseInterface& base);

  // When category 2 exists: drops every entry that is no integer, whose
  // category is missing, or that is neither category 2 nor below it.
  void Pack();
  // The ids as a JSON array of integers in list order.
  std::unique_ptr<TJSONData> ToJSON() const;
  // Pack, then the id to the top (an earlier occurrence removed, cut to the maximum).
  void Update(int32_t NewCatId);

 protected:
  // Removes an equal entry and appends the id at the end.
  void AppendCatId(int32_t CatId);

  TBaseInterface* base;
};

// The favourite categories of a base, in the user's order.
class TFavCats : public THistoryCats {
 public:
  using THistoryCats::THistoryCats;

  // The ids of the JSON array in order (each once, at its last place),
  // packed and cut to the maximum; LastChanged becomes now.
  void Update(const TJSONData& jsCats);

  TDateTime LastChanged = 0;
};

// 2 for CatId 1 or not above 0, else CatId.
int32_t DefaultCatId(int32_t CatId);
// False for 4 and 6 to 10 (and ids not above 0): those are never written or served.
bool IsListedCatId(int32_t CatId);
// The setting "ChmLangId" when not 0, else the user's default locale id.
int32_t GetChmLangId();
// The user's default locale id (LCID) taken from the process locale; 1033
// when it is unknown.
int32_t UserDefaultLocaleId();
// The program's version "a.b.c.d" shortened to "a.b.d".
std::u16string VersionText();
std::u16string RemoveAmpersands(std::u16string_view text);
// "name=path" lines, one per language file folder + prefix + "_*.int",
// sorted, duplicates ignored; with accelerators unless NoAccel. "English"
// and the "_en.int" file when no file qualifies.
void ListLanguageFiles(const std::u16string& folder, const std::u16string& prefix,
                       std::vector<std::u16string>& list, bool NoAccel);
// The language code of the user's locale when folder has its file, else "en".
std::u16string PickDefaultLanguage(const std::u16string& folder);
// The current interface language code (the setting "CurrentLanguage",
// checked against the language files and stored back when changed).
std::u16string LoadLanguage();

// True when obj is not null and is an I (an interface query in the
// object's own type system).
template <typename I, typename T>
bool Supports(T* obj, I*& intf) {
  intf = obj ? dynamic_cast<I*>(obj) : nullptr;
  return intf != nullptr;
}
// Whether a program id names a registered component class; no such
// registry exists here, so never.
bool ProgIdRegistered(std::u16string_view ProgId);

}  // namespace sorvane

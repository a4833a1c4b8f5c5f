// Citation styles: the compact text form of a style's fields, the four
// built-in styles, and the server's one list of styles kept in
// "styles.dat" of the common data folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/citation_fields.h"
#include "server/base/record_stream.h"

namespace sorvane {

class TJSONData;
class TItemMetaData;
class TItemCitation;

// The style text of a built-in style's default form (ids 1 to 4), or of
// the default form of every other style.
std::u16string DefaultStyleText(int32_t id, bool online);
// The built-in name of ids 1 to 4; empty for any other id.
std::u16string BuiltInStyleName(int32_t id);

// One stored style in styles.dat (record type 4): the current forms as
// style texts, each empty when it is the default form.
class TCSObjCont : public TClass {
 public:
  int32_t id = 0;
  std::u16string name;
  std::u16string curHomePage;
  std::u16string curOnline;
  void Load(TAnStream& DataStream) override;
  void Save(TAnStream& DataStream) const override;
};

// The stream of styles.dat (type 4 besides 6).
class TStyleStream : public TContainersStream {
 public:
  using TContainersStream::TContainersStream;
  std::unique_ptr<TClass> CreateTClass(int32_t ClassType) const override;
  int32_t GetTClassType(const TClass& DataObj) const override;
};

// The server's styles, in display order; the four built-in ones are always
// present.
class TStylesList {
 public:
  // folder: where "styles.dat" lives, ending with "/"; empty means the
  // server's common data folder.
  explicit TStylesList(std::u16string folder = {});

  // Builds the list from the newest styles file and the built-in styles.
  void LoadStyles();
  // Writes the list (or removes every styles file when only the unchanged
  // built-in styles remain); false when nothing could be written.
  bool SaveStyles();

  // nullptr when there is no style of that id; the list keeps ownership.
  TCitateStyleDefinition* FindStyle(int32_t id) const;
  bool HasStyle(int32_t id) const { return FindStyle(id) != nullptr; }

  // A definition whose forms are read from the stored texts, each falling
  // back to its default text.
  static std::unique_ptr<TCitateStyleDefinition> NewStyle(int32_t id, std::u16string_view name,
                                                          std::u16string_view online,
                                                          std::u16string_view home_page,
                                                          std::u16string_view default_online,
                                                          std::u16string_view default_home_page);
  // Clears list, reads text into it; an empty or invalid text gives what
  // defaultText yields.
  static void FieldsFromText(std::u16string_view text, std::u16string_view defaultText,
                             TCitateStyleFieldsList& list);
  // Reads a style text; false (list left as far as read) when it is invalid.
  static bool ReadFieldsText(std::u16string_view text, TCitateStyleFieldsList& list);
  // The style text of a field list; empty for an empty list.
  static std::u16string FieldsToText(const TCitateStyleFieldsList& list);

  // "styles": [{"id", "name"}, ...] in list order.
  void GetStyleNames(TJSONData& out) const;
  // "styles": every style's JSON; "stylesDefaults": the default form of a
  // new style as {"defHomePage", "defOnline"}.
  void GetStyles(TJSONData& out) const;
  // Replaces the list from the "styles" array of in and saves; nothing when
  // the member is missing. False when there was no "styles" array or the
  // list could not be written (then the stored list is read back).
  bool ChangeStyles(const TJSONData& in);

  // The citation of the item in the style of that id; empty when there is
  // no such style.
  std::string GenCitRTF(const TItemMetaData& MetaData, const TItemCitation& citation,
                        int32_t id) const;
  std::u16string GenCitHTML(const TItemMetaData& MetaData, const TItemCitation& citation,
                            int32_t id) const;

  int32_t count() const { return static_cast<int32_t>(styles_.size()); }
  const TCitateStyleDefinition& operator[](int32_t index) const { return *styles_[index]; }
  // The folder the styles file lives in, ending with "/".
  std::u16string Folder() const;

 private:
  // A built-in style with its default forms.
  static std::unique_ptr<TCitateStyleDefinition> NewBuiltInStyle(int32_t id);

  std::u16string folder_;
  std::vector<std::unique_ptr<TCitateStyleDefinition>> styles_;
};

}  // namespace sorvane

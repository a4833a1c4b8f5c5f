// Citation styles: the fields a style is made of, their JSON and compact
// text forms, the four built-in styles, and the server's one list of styles
// kept in "styles.dat" of the common data folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/base/record_stream.h"

namespace sorvane {

class TJSONData;
class TItemMetaData;
class TItemCitation;

// The "type" of a field in JSON.
enum TCitateFieldType : int32_t {
  cftStatic = 0,  // a fixed text
  cftField = 1,   // a data value
  cftDate = 2,    // a date value
};

// A fixed text of a style, and the base of the value fields.
class TCitateStyleStaticField {
 public:
  virtual ~TCitateStyleStaticField() = default;

  virtual TCitateFieldType FieldType() const { return cftStatic; }
  virtual void FromJSON(const TJSONData& json);
  // "type" first, then the members of each class in turn.
  virtual std::unique_ptr<TJSONData> ToJSON() const;
  virtual std::unique_ptr<TCitateStyleStaticField> clone() const;
  // Takes the members that source has of this object's class.
  virtual void assign(const TCitateStyleStaticField& source);

  std::u16string text;
  std::u16string field;  // the data key ("st" for a fixed text)
  bool fbold = false;
  bool fitalic = false;
  bool funderline = false;
};

// One data value of the item with the texts before and after it.
class TCitateStyleField : public TCitateStyleStaticField {
 public:
  TCitateFieldType FieldType() const override { return cftField; }
  void FromJSON(const TJSONData& json) override;
  std::unique_ptr<TJSONData> ToJSON() const override;
  std::unique_ptr<TCitateStyleStaticField> clone() const override;
  void assign(const TCitateStyleStaticField& source) override;

  std::u16string bef;   // text before
  std::u16string befs;  // text before a list of several names
  bool bbold = false;
  bool bitalic = false;
  bool bunderline = false;
  std::u16string aft;   // text after
  std::u16string afts;  // text after a list of several names
  bool abold = false;
  bool aitalic = false;
  bool aunderline = false;
};

// A date value: the option of each part, their positions and separators.
class TCitateStyleDateField : public TCitateStyleField {
 public:
  TCitateFieldType FieldType() const override { return cftDate; }
  void FromJSON(const TJSONData& json) override;
  std::unique_ptr<TJSONData> ToJSON() const override;
  std::unique_ptr<TCitateStyleStaticField> clone() const override;
  void assign(const TCitateStyleStaticField& source) override;

  int32_t day = 0;     // 1 no leading zero, 2 two digits
  int32_t month = 0;   // 1 full name, 2 short name, 3 number, 4 two digits
  int32_t year = 0;    // 1 two digits, 2 four digits
  int32_t mn = 0;      // position 1 to 3 of the month
  int32_t yn = 0;      // position 1 to 3 of the year; the day takes the other
  std::u16string sp1;  // after the first part
  std::u16string sp2;  // after the second part
};

// An owning list of fields in output order.
class TCitateStyleFieldsList {
 public:
  TCitateStyleFieldsList() = default;
  TCitateStyleFieldsList(const TCitateStyleFieldsList& source) { assign(source); }
  TCitateStyleFieldsList& operator=(const TCitateStyleFieldsList& source);
  TCitateStyleFieldsList(TCitateStyleFieldsList&&) = default;
  TCitateStyleFieldsList& operator=(TCitateStyleFieldsList&&) = default;

  // Clears, then reads a JSON array; elements of an unknown "type" are skipped.
  void FromJSON(const TJSONData& json);
  std::unique_ptr<TJSONData> ToJSON() const;
  std::unique_ptr<TCitateStyleFieldsList> clone() const;
  // Clears, then a clone of each field of source.
  void assign(const TCitateStyleFieldsList& source);

  void Clear() { fields_.clear(); }
  void Add(std::unique_ptr<TCitateStyleStaticField> field);
  int32_t count() const { return static_cast<int32_t>(fields_.size()); }
  const TCitateStyleStaticField& operator[](int32_t index) const { return *fields_[index]; }
  TCitateStyleStaticField& operator[](int32_t index) { return *fields_[index]; }

 private:
  std::vector<std::unique_ptr<TCitateStyleStaticField>> fields_;
};

// One citation style: its id, name and the default and current forms of
// its home-page and online variants.
class TCitateStyleDefinition {
 public:
  void FromJSON(const TJSONData& json);
  std::unique_ptr<TJSONData> ToJSON() const;
  std::unique_ptr<TCitateStyleDefinition> clone() const;
  void assign(const TCitateStyleDefinition& source);

  int32_t id = 0;
  std::u16string name;
  TCitateStyleFieldsList defHomePage;
  TCitateStyleFieldsList curHomePage;
  TCitateStyleFieldsList defOnline;
  TCitateStyleFieldsList curOnline;
};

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

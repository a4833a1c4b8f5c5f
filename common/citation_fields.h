// The fields a citation style is made of (fixed texts, data values, dates),
// their owning list and a whole style with its four forms, each with its
// JSON form: the server keeps the styles, the client edits them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

class TJSONData;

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
  // Out-of-range indexes change nothing.
  void Delete(int32_t index);
  void Exchange(int32_t index1, int32_t index2);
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

}  // namespace sorvane

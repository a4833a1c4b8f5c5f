/*
 * Loads, saves and copies citation styles as a tree: a definition owns four lists, and each list
 * owns fields of three classes that derive from one another. Loading picks the class of a field
 * from its "type" number, and saving writes that number back through the virtual FieldType. At
 * each level FromJSON, ToJSON and assign run the base class's version first and then handle their
 * own members, so a new member has to be added to all three. Copies are deep: lists clone their
 * fields and never share them.
 */
#include "common/citation_fields.h"

#include <utility>

#include "common/json_data.h"

namespace sorvane {

namespace {

// This is the inverse of FieldType(): a new field class needs a case here, or the list drops its
// elements when loading.
std::unique_ptr<TCitateStyleStaticField> NewFieldOfType(int32_t type) {
  switch (type) {
    case cftStatic:
      return std::make_unique<TCitateStyleStaticField>();
    case cftField:
      return std::make_unique<TCitateStyleField>();
    case cftDate:
      return std::make_unique<TCitateStyleDateField>();
    default:
      return nullptr;
  }
}

}  // namespace

// --- TCitateStyleStaticField ------------------------------------------------------

void TCitateStyleStaticField::FromJSON(const TJSONData& json) {
  // "type" is not read here, because the list has already used it to choose the class of this
  // object.
  text = json.GetWideStr(u"text");
  field = json.GetWideStr(u"field");
  fbold = json.GetBoolean(u"fbold");
  fitalic = json.GetBoolean(u"fitalic");
  funderline = json.GetBoolean(u"funderline");
}

std::unique_ptr<TJSONData> TCitateStyleStaticField::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  // FieldType() is virtual, so this base code writes 2 when a date field is being saved. The
  // derived versions rely on it and never add "type" themselves.
  json->AddInteger(u"type", FieldType());
  json->AddWideStr(u"text", text);
  json->AddWideStr(u"field", field);
  json->AddBoolean(u"fbold", fbold);
  json->AddBoolean(u"fitalic", fitalic);
  json->AddBoolean(u"funderline", funderline);
  return json;
}

std::unique_ptr<TCitateStyleStaticField> TCitateStyleStaticField::clone() const {
  // Each class overrides clone to create its own type; a subclass without an override would be
  // copied as its base and lose its extra members.
  auto copy = std::make_unique<TCitateStyleStaticField>();
  copy->assign(*this);
  return copy;
}

void TCitateStyleStaticField::assign(const TCitateStyleStaticField& source) {
  text = source.text;
  field = source.field;
  fbold = source.fbold;
  fitalic = source.fitalic;
  funderline = source.funderline;
}

// --- TCitateStyleField ------------------------------------------------------------

void TCitateStyleField::FromJSON(const TJSONData& json) {
  TCitateStyleStaticField::FromJSON(json);
  bef = json.GetWideStr(u"bef");
  befs = json.GetWideStr(u"befs");
  bbold = json.GetBoolean(u"bbold");
  bitalic = json.GetBoolean(u"bitalic");
  bunderline = json.GetBoolean(u"bunderline");
  aft = json.GetWideStr(u"aft");
  afts = json.GetWideStr(u"afts");
  abold = json.GetBoolean(u"abold");
  aitalic = json.GetBoolean(u"aitalic");
  aunderline = json.GetBoolean(u"aunderline");
}

std::unique_ptr<TJSONData> TCitateStyleField::ToJSON() const {
  // The base is called by its qualified name, which bypasses virtual dispatch; a plain call would
  // recurse without end.
  auto json = TCitateStyleStaticField::ToJSON();
  json->AddWideStr(u"bef", bef);
  json->AddWideStr(u"befs", befs);
  json->AddBoolean(u"bbold", bbold);
  json->AddBoolean(u"bitalic", bitalic);
  json->AddBoolean(u"bunderline", bunderline);
  json->AddWideStr(u"aft", aft);
  json->AddWideStr(u"afts", afts);
  json->AddBoolean(u"abold", abold);
  json->AddBoolean(u"aitalic", aitalic);
  json->AddBoolean(u"aunderline", aunderline);
  return json;
}

std::unique_ptr<TCitateStyleStaticField> TCitateStyleField::clone() const {
  auto copy = std::make_unique<TCitateStyleField>();
  copy->assign(*this);
  return copy;
}

void TCitateStyleField::assign(const TCitateStyleStaticField& source) {
  TCitateStyleStaticField::assign(source);
  // The source may be of a less derived class. A static text assigned to this field replaces the
  // text, key and font flags, while bef, aft and the rest keep their old values.
  const auto* other = dynamic_cast<const TCitateStyleField*>(&source);
  if (!other) return;
  bef = other->bef;
  befs = other->befs;
  bbold = other->bbold;
  bitalic = other->bitalic;
  bunderline = other->bunderline;
  aft = other->aft;
  afts = other->afts;
  abold = other->abold;
  aitalic = other->aitalic;
  aunderline = other->aunderline;
}

// --- TCitateStyleDateField --------------------------------------------------------

void TCitateStyleDateField::FromJSON(const TJSONData& json) {
  TCitateStyleField::FromJSON(json);
  day = json.GetInteger(u"day");
  month = json.GetInteger(u"month");
  year = json.GetInteger(u"year");
  mn = json.GetInteger(u"mn");
  yn = json.GetInteger(u"yn");
  sp1 = json.GetWideStr(u"sp1");
  sp2 = json.GetWideStr(u"sp2");
}

std::unique_ptr<TJSONData> TCitateStyleDateField::ToJSON() const {
  auto json = TCitateStyleField::ToJSON();
  json->AddInteger(u"day", day);
  json->AddInteger(u"month", month);
  json->AddInteger(u"year", year);
  json->AddInteger(u"mn", mn);
  json->AddInteger(u"yn", yn);
  json->AddWideStr(u"sp1", sp1);
  json->AddWideStr(u"sp2", sp2);
  return json;
}

std::unique_ptr<TCitateStyleStaticField> TCitateStyleDateField::clone() const {
  auto copy = std::make_unique<TCitateStyleDateField>();
  copy->assign(*this);
  return copy;
}

void TCitateStyleDateField::assign(const TCitateStyleStaticField& source) {
  TCitateStyleField::assign(source);
  // A plain value field as the source stops here: everything up to aunderline is taken over, and
  // the date options stay as they were.
  const auto* other = dynamic_cast<const TCitateStyleDateField*>(&source);
  if (!other) return;
  day = other->day;
  month = other->month;
  year = other->year;
  mn = other->mn;
  yn = other->yn;
  sp1 = other->sp1;
  sp2 = other->sp2;
}

// --- TCitateStyleFieldsList -------------------------------------------------------

TCitateStyleFieldsList& TCitateStyleFieldsList::operator=(const TCitateStyleFieldsList& source) {
  // Self-assignment would replace every field by a clone and leave references to the old ones
  // dangling, so it is skipped.
  if (this != &source) assign(source);
  return *this;
}

void TCitateStyleFieldsList::FromJSON(const TJSONData& json) {
  // Fields already in the list are destroyed even if the array then yields none.
  Clear();
  for (int32_t i = 0; i < json.count(); ++i) {
    const TJSONData* element = json.GetObject(i);
    if (!element || element->DataType() != jsObject) continue;
    // A missing "type" falls back to -1, which matches no class. Skipped elements leave no gap:
    // types 0, 7, 1 load as two fields at indexes 0 and 1, so positions can differ from those in
    // the JSON.
    auto field = NewFieldOfType(element->GetInteger(u"type", -1));
    if (!field) continue;
    field->FromJSON(*element);
    Add(std::move(field));
  }
}

std::unique_ptr<TJSONData> TCitateStyleFieldsList::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsArray);
  // Array elements have no key, hence the empty name. List order is output order, and loading
  // restores it.
  for (const auto& field : fields_) json->AddObject(u"", field->ToJSON());
  return json;
}

std::unique_ptr<TCitateStyleFieldsList> TCitateStyleFieldsList::clone() const {
  return std::make_unique<TCitateStyleFieldsList>(*this);
}

void TCitateStyleFieldsList::assign(const TCitateStyleFieldsList& source) {
  // The clones are gathered in a separate vector, so if one of them throws, this list still has
  // its old fields.
  std::vector<std::unique_ptr<TCitateStyleStaticField>> copies;
  copies.reserve(source.fields_.size());
  for (const auto& field : source.fields_) copies.push_back(field->clone());
  fields_ = std::move(copies);
}

void TCitateStyleFieldsList::Delete(int32_t index) {
  // The field is destroyed with its entry, and later fields move down by one index.
  if (index >= 0 && index < count()) fields_.erase(fields_.begin() + index);
}

void TCitateStyleFieldsList::Exchange(int32_t index1, int32_t index2) {
  if (index1 < 0 || index2 < 0 || index1 >= count() || index2 >= count()) return;
  // Only the pointers change places; references to either field stay valid but now belong to the
  // other index.
  std::swap(fields_[index1], fields_[index2]);
}

void TCitateStyleFieldsList::Add(std::unique_ptr<TCitateStyleStaticField> field) {
  // Null is dropped, so the list never holds a null entry; operator[], ToJSON and assign
  // dereference without a test.
  if (field) fields_.push_back(std::move(field));
}

// --- TCitateStyleDefinition -------------------------------------------------------

void TCitateStyleDefinition::FromJSON(const TJSONData& json) {
  id = json.GetInteger(u"id");
  name = json.GetWideStr(u"name");
  // The two arrays are paired by position and must keep the same order. A further form would also
  // need the loop limit, ToJSON and assign extended.
  TCitateStyleFieldsList* lists[] = {&defHomePage, &curHomePage, &defOnline, &curOnline};
  const std::u16string_view keys[] = {u"defHomePage", u"curHomePage", u"defOnline", u"curOnline"};
  for (int i = 0; i < 4; ++i) {
    // Clearing comes before the lookup, so a key absent from the JSON leaves an empty list and not
    // the fields of an earlier load.
    lists[i]->Clear();
    if (const TJSONData* array = json.GetObject(keys[i])) lists[i]->FromJSON(*array);
  }
}

std::unique_ptr<TJSONData> TCitateStyleDefinition::ToJSON() const {
  auto json = std::make_unique<TJSONData>(jsObject);
  json->AddInteger(u"id", id);
  json->AddWideStr(u"name", name);
  json->AddArray(u"defHomePage", defHomePage.ToJSON());
  json->AddArray(u"curHomePage", curHomePage.ToJSON());
  json->AddArray(u"defOnline", defOnline.ToJSON());
  json->AddArray(u"curOnline", curOnline.ToJSON());
  return json;
}

std::unique_ptr<TCitateStyleDefinition> TCitateStyleDefinition::clone() const {
  auto copy = std::make_unique<TCitateStyleDefinition>();
  copy->assign(*this);
  return copy;
}

void TCitateStyleDefinition::assign(const TCitateStyleDefinition& source) {
  id = source.id;
  name = source.name;
  // The list assignment clones each field, so editing this style afterwards does not touch the
  // source.
  defHomePage = source.defHomePage;
  curHomePage = source.curHomePage;
  defOnline = source.defOnline;
  curOnline = source.curOnline;
}

}  // namespace sorvane

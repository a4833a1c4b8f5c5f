/*
 * Keeps option values as a vector of name and value pairs, and translates value types to and from
 * their names in the options file. Lookups by name go through IndexOf, and new or replaced values
 * through Store. Set, Delete and GetList then mark the root options as changed, while Load does
 * not. Nested lists point to their root without owning it, so the root must still exist when one
 * of them is changed.
 */
#include "client/mainwindow/script_options.h"

#include <algorithm>
#include <array>

#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

// Read in both directions. Empty and List have no row. The array size must match the rows: a
// larger one would leave entries with a null name.
constexpr std::array<std::pair<TOptType, const char*>, 12> kTypeNames{{
    {TOptType::I2, "i2"},
    {TOptType::Int, "int"},
    {TOptType::R4, "r4"},
    {TOptType::Float, "float"},
    {TOptType::Currency, "Fixed.14.4"},
    {TOptType::DateTime, "DateTime"},
    {TOptType::String, "string"},
    {TOptType::Boolean, "Boolean"},
    {TOptType::Byte, "byte"},
    {TOptType::UI1, "ui1"},
    {TOptType::UI2, "ui2"},
    {TOptType::UI4, "ui4"},
}};

// Used for matching and for sorting alike, so names that differ only in ASCII case are one option.
int CompareNames(std::u16string_view a, std::u16string_view b) {
  const std::u16string la = AsciiLower(a), lb = AsciiLower(b);
  return la.compare(lb);
}

}  // namespace

const char* OptTypeName(TOptType type) {
  for (const auto& [t, name] : kTypeNames)
    if (t == type) return name;
  return "";
}

// The match is exact: "int" is found, "Int" gives Empty.
TOptType OptTypeFromName(std::string_view name) {
  for (const auto& [t, n] : kTypeNames)
    if (name == n) return t;
  return TOptType::Empty;
}

TSCOptions::TSCOptions(Kind kind, bool ordered, TSCOptions* root)
    : kind_(kind), ordered_(ordered), root_(root) {}

// Searches from front to back, since an ordered list is not sorted by name.
int TSCOptions::IndexOf(std::u16string_view name) const {
  for (size_t i = 0; i < opts_.size(); ++i)
    if (CompareNames(opts_[i].first, name) == 0) return static_cast<int>(i);
  return -1;
}

const TOptValue* TSCOptions::Find(std::u16string_view name) const {
  const int index = IndexOf(name);
  // Points into the vector, so it holds only until an entry is added or removed.
  return index < 0 ? nullptr : &opts_[index].second;
}

void TSCOptions::MarkChanged() {
  if (kind_ == Kind::Session) return;
  TSCOptions* root = root_ ? root_ : this;
  root->changed_ = true;
}

void TSCOptions::Store(std::u16string_view name, TOptValue value) {
  const int index = IndexOf(name);
  if (index >= 0) {
    // Replacing keeps the entry's place and the spelling it was first stored with.
    opts_[index].second = std::move(value);
    return;
  }
  auto at = opts_.end();
  // A sorted list inserts before the first greater name: "B" goes between "a" and "c". An ordered
  // list appends.
  if (!ordered_)
    at = std::find_if(opts_.begin(), opts_.end(),
                      [&](const auto& entry) { return CompareNames(entry.first, name) > 0; });
  opts_.insert(at, {std::u16string(name), std::move(value)});
}

void TSCOptions::Set(std::u16string_view name, TOptValue value) {
  if (value.type == TOptType::List) throw EInvalidParamType();
  if (value.empty()) {
    Delete(name);
    return;
  }
  Store(name, std::move(value));
  MarkChanged();
}

void TSCOptions::Delete(std::u16string_view name) {
  const int index = IndexOf(name);
  if (index < 0) return;
  opts_.erase(opts_.begin() + index);
  MarkChanged();
}

std::shared_ptr<TSCOptions> TSCOptions::GetList(std::u16string_view name, bool ordered) {
  const TOptValue* found = Find(name);
  if (found && found->type == TOptType::List && found->list && found->list->ordered() == ordered)
    return found->list;
  // A list inside a nested list gets the same root, so a change at any depth marks the root
  // directly.
  TSCOptions* root = kind_ == Kind::Session ? nullptr : (root_ ? root_ : this);
  auto list = std::make_shared<TSCOptions>(kind_ == Kind::Session ? Kind::Session : Kind::Nested,
                                           ordered, root);
  // Whatever value had this name is lost. Merely asking for an absent list therefore counts as a
  // change, except in a session.
  Store(name, TOptValue{TOptType::List, 0, {}, list});
  MarkChanged();
  return list;
}

const std::u16string& TSCOptions::NameAt(int index) const {
  if (index < 0 || index >= Count()) throw EScriptError(kBadIndex, "Invalid index");
  return opts_[index].first;
}

const TOptValue& TSCOptions::ValueAt(int index) const {
  if (index < 0 || index >= Count()) throw EScriptError(kBadIndex, "Invalid index");
  return opts_[index].second;
}

void TSCOptions::SetAt(int index, TOptValue value) {
  // NameAt also checks the range. The name is copied because an empty value makes Set erase the
  // entry it belongs to; later entries then move down by one.
  const std::u16string name = NameAt(index);
  Set(name, std::move(value));
}

void TSCOptions::Load(std::u16string name, TOptValue value) {
  Store(name, std::move(value));
}

}  // namespace sorvane::client::scripts

// A script's option values: the stored options of a script (kept in
// "options.xml" in the script's folder), their nested lists, and the
// session values that live as long as the browser. Names are matched
// ignoring case; a sorted list keeps its names in order, an ordered one
// keeps the order they were added in.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/mainwindow/script_values.h"

namespace sorvane::client::scripts {

class TSCOptions {
 public:
  enum class Kind : uint8_t { Root, Nested, Session };
  // root: the root options of a nested list; null otherwise.
  TSCOptions(Kind kind, bool ordered, TSCOptions* root = nullptr);

  Kind kind() const { return kind_; }
  bool ordered() const { return ordered_; }
  int Count() const { return static_cast<int>(opts_.size()); }
  // Null when absent.
  const TOptValue* Find(std::u16string_view name) const;
  // An empty value deletes the option; a list value is refused
  // (EInvalidParamType).
  void Set(std::u16string_view name, TOptValue value);
  bool Exists(std::u16string_view name) const { return IndexOf(name) >= 0; }
  void Delete(std::u16string_view name);
  // The nested list of that name, made (replacing any other value) when
  // absent or of the other kind.
  std::shared_ptr<TSCOptions> GetList(std::u16string_view name, bool ordered);
  // Out of range: EScriptError(kBadIndex).
  const std::u16string& NameAt(int index) const;
  const TOptValue& ValueAt(int index) const;
  void SetAt(int index, TOptValue value);
  const std::vector<std::pair<std::u16string, TOptValue>>& entries() const { return opts_; }

  // Whether the root needs writing; nested lists mark their root, sessions
  // nothing.
  bool changed() const { return changed_; }
  void set_changed(bool value) { changed_ = value; }
  // Adds a value as read from a file, without marking anything.
  void Load(std::u16string name, TOptValue value);

 private:
  int IndexOf(std::u16string_view name) const;
  void Store(std::u16string_view name, TOptValue value);
  void MarkChanged();

  Kind kind_;
  bool ordered_;
  TSCOptions* root_;
  bool changed_ = false;
  std::vector<std::pair<std::u16string, TOptValue>> opts_;
};

}  // namespace sorvane::client::scripts

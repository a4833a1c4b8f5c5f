// The objects the script host gives every script: the file object and its
// open files, the options and session values, and the base's categories
// and items.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "client/mainwindow/script_bridge.h"
#include "client/mainwindow/script_file.h"
#include "client/mainwindow/script_options.h"

namespace sorvane::client {
class TCat;
class TItem;
class TBaseKeeper;
}  // namespace sorvane::client

namespace sorvane::client::scripts {

// Option values to and from script values. Numbers, text, Booleans and
// dates become values; undefined and null the empty value; anything else
// is refused (EInvalidParamType).
TOptValue ToOptValue(const QJSValue& value);
QJSValue FromOptValue(const TOptValue& value, QJSEngine& engine);

// "FileIO".
class TFileIOObject : public TScriptObject {
 public:
  // plugin_folder: the script's own folder, ending in "/".
  TFileIOObject(TScriptFileServer& server, std::u16string plugin_folder)
      : server_(server), plugin_folder_(std::move(plugin_folder)) {}
  std::optional<TMember> OwnMember(const QString& name) const override;
  std::vector<TPublished> Published() const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;

 private:
  TScriptFileServer& server_;
  std::u16string plugin_folder_;
};

// One open file; a file for writing that a script never closed is written
// when the run ends.
class TFileObject : public TScriptObject {
 public:
  explicit TFileObject(TSCFile file) : file_(std::move(file)) {}
  ~TFileObject() override;
  std::optional<TMember> OwnMember(const QString& name) const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;

 private:
  TSCFile file_;
};

// "Options", "Session" and their nested lists.
class TOptionsObject : public TScriptObject {
 public:
  using TSaver = std::function<void(TSCOptions&)>;
  // save: how root options are written ("Save"); empty for the others.
  TOptionsObject(std::shared_ptr<TSCOptions> options, TSaver save)
      : options_(std::move(options)), save_(std::move(save)) {}
  std::optional<TMember> OwnMember(const QString& name) const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;
  const std::shared_ptr<TSCOptions>& options() const { return options_; }

 private:
  QJSValue ListProxy(const std::shared_ptr<TSCOptions>& list, TScriptControl& control);
  std::shared_ptr<TSCOptions> options_;
  TSaver save_;
};

// A category of the client model. fill: fills the category's items into
// the model (the category list's fill event).
class TCatObject : public TScriptObject {
 public:
  using TFill = std::function<void(TCat*)>;
  TCatObject(TCat& cat, TFill fill) : cat_(cat), fill_(std::move(fill)) {}
  std::optional<TMember> OwnMember(const QString& name) const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;
  TCat& cat() const { return cat_; }

 private:
  TCat& cat_;
  TFill fill_;
};

class TItemObject : public TScriptObject {
 public:
  TItemObject(TItem& item, TCatObject::TFill fill) : item_(item), fill_(std::move(fill)) {}
  std::optional<TMember> OwnMember(const QString& name) const override;
  QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                  TScriptControl& control) override;
  TItem& item() const { return item_; }

 private:
  TItem& item_;
  TCatObject::TFill fill_;
};

// The script objects of a category and an item, one per model object.
QJSValue CatProxy(TCat* cat, const TCatObject::TFill& fill, TScriptControl& control);
QJSValue ItemProxy(TItem* item, const TCatObject::TFill& fill, TScriptControl& control);
// The model object behind a script value; null for anything else.
TCat* CatOf(const QJSValue& value, TScriptControl& control);
TItem* ItemOf(const QJSValue& value, TScriptControl& control);

// Date values: days from 1899-12-30 to and from the engine's dates.
QJSValue DateValue(double days, QJSEngine& engine);
double DaysOf(const QJSValue& date);

}  // namespace sorvane::client::scripts

// The bridge between the script engine and the library's objects. Each
// object a script sees is a TScriptObject behind a proxy of the engine:
// a member name is looked up first among the object's own names (exact
// case), then among its published properties and the generic members
// (any case); a property is read or written, a method is a function. Every
// failure of a member, whatever its kind, reaches the script as a script
// error: nothing unwinds through the engine.
#pragma once

#include <QJSEngine>
#include <QJSValue>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/mainwindow/script_values.h"

namespace sorvane::client::scripts {

class TScriptControl;

enum class TMemberKind : uint8_t { Property, Method };
enum class TInvokeKind : uint8_t { Get, Put, Call };

struct TMember {
  int id = 0;
  TMemberKind kind = TMemberKind::Method;
  bool writable = false;
};

// Generic members.
inline constexpr int kValueId = 0;  // the object called with arguments
inline constexpr int kControlsId = 1;
inline constexpr int kCountId = 2;
inline constexpr int kAddId = 3;
inline constexpr int kHasPropertyId = 4;
// Published properties are numbered from here, clear of the fixed ids.
inline constexpr int kFirstPublishedId = 100;

struct TPublished {
  const char* name;
  bool writable = false;
};

class TScriptObject {
 public:
  virtual ~TScriptObject() = default;
  // The object's own names, matched with their exact case.
  virtual std::optional<TMember> OwnMember(const QString& /*name*/) const { return std::nullopt; }
  // Its published properties, matched ignoring case; the i-th has the id
  // kFirstPublishedId + i.
  virtual std::vector<TPublished> Published() const { return {}; }
  // Get: a property's value (args empty) or a method's result (Call).
  virtual QJSValue Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                          TScriptControl& control);
  // A collection's size; -1 for an object that is none ("COUNT" unknown).
  virtual int Count() const { return -1; }
  // A windowed control has "CONTROLS"; a control or collection that takes
  // new elements has "ADD".
  virtual bool HasControls() const { return false; }
  virtual bool CanAdd() const { return false; }
  // What "for each" and Enumerator walk; empty for most objects.
  virtual QJSValueList Elements(TScriptControl& /*control*/) { return {}; }

  // The member for a name by the lookup rule; nullopt: unknown.
  std::optional<TMember> Lookup(const QString& name) const;
};

// Argument checks for members.
void CheckCount(const QJSValueList& args, size_t count);
void CheckCount(const QJSValueList& args, size_t least, size_t most);

struct TScriptErrorInfo {
  int line = 0;
  int column = 0;
  int64_t number = 0;
  QString description;
};

// One engine for one run of the script host.
class TScriptControl {
 public:
  using TErrorHandler = std::function<void(const TScriptErrorInfo&)>;

  explicit TScriptControl(TErrorHandler on_error);
  ~TScriptControl();
  TScriptControl(const TScriptControl&) = delete;
  TScriptControl& operator=(const TScriptControl&) = delete;

  QJSEngine& engine() { return *engine_; }
  // The proxy of the object that identity names: the one already made, or
  // a new one from make. Null identity: null.
  QJSValue GetProxy(const void* identity,
                    const std::function<std::shared_ptr<TScriptObject>()>& make);
  QJSValue GetProxy(std::shared_ptr<TScriptObject> object);
  // The object behind a proxy given to scripts; null for any other value.
  TScriptObject* Unwrap(const QJSValue& value);
  // Adds a named global object.
  void RegisterClass(const QString& name, const QJSValue& value);
  // Runs the script's global code; false (after the error handler heard of
  // it) on a syntax or run error.
  bool AddCode(const QString& code);
  // Runs the procedure when the script has one; a missing one is no error.
  void RunProc(const QString& name);

  // For the bridge's own use: a member call from the engine.
  QJSValue Member(int handle, const QString& name);
  QJSValue Call(int handle, int id, int kind, const QJSValue& args);
  QJSValue ElementsOf(int handle);

 private:
  void Report(const QJSValue& error, const QString& code);
  void Throw(int32_t number, const QString& message);

  TErrorHandler on_error_;
  std::unique_ptr<QJSEngine> engine_;
  std::unique_ptr<QObject> core_;
  QJSValue wrap_;
  QJSValue handle_of_;
  std::vector<std::shared_ptr<TScriptObject>> objects_;  // by handle
  std::vector<QJSValue> proxies_;                        // by handle
  std::map<const void*, int> registry_;
};

// Text of a script value, and text to a value.
std::u16string ToWide(const QJSValue& value);
std::u16string ToWide(const QString& text);
QString ToQString(std::u16string_view text);

}  // namespace sorvane::client::scripts

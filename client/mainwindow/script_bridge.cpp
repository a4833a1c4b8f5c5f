/*
 * Lets scripts in a QJSEngine use C++ objects through JavaScript proxies, and turns failures into
 * numbered script errors. A proxy knows its object only as an integer handle. A member access goes
 * through TBridgeCore to TScriptControl::Member, which resolves the name to a kind and an id, and
 * then to Call, which passes that id to the object's Invoke. objects_ and proxies_ are indexed by
 * the handle and registry_ leads from an object's identity to it, so the three must grow together.
 * Scripts are entered through AddCode and RunProc, whose errors go through Report to the handler.
 */
#include "client/mainwindow/script_bridge.h"

#include <QObject>
#include <QRegularExpression>
#include <exception>

namespace sorvane::client::scripts {
namespace {

// The proxies scripts see. The handle's symbol stays inside the factory,
// so no script can make a value that passes for one of our objects.
constexpr char kFactory[] = R"JS(
(function (core) {
  var key = Symbol('object');
  function unknown(name) {
    var e = new TypeError("Object doesn't support this property or method: " + name);
    e.number = 438;
    return e;
  }
  function wrap(handle) {
    var target = function () {};
    return new Proxy(target, {
      get: function (t, name) {
        if (name === key) return handle;
        if (typeof name === 'symbol') {
          if (name === Symbol.iterator)
            return function () { return core.elements(handle)[Symbol.iterator](); };
          return undefined;
        }
        var m = core.member(handle, name);
        if (m.kind === 1) return core.call(handle, m.id, 0, []);
        if (m.kind === 2)
          return function () {
            return core.call(handle, m.id, 2, Array.prototype.slice.call(arguments));
          };
        if (name === 'toString' || name === 'valueOf')
          return function () { return '[object]'; };
        throw unknown(name);
      },
      set: function (t, name, value) {
        var m = core.member(handle, String(name));
        if (m.kind !== 1 || !m.writable) throw unknown(String(name));
        core.call(handle, m.id, 1, [value]);
        return true;
      },
      has: function (t, name) {
        return typeof name === 'string' && core.member(handle, name).kind !== 0;
      },
      apply: function (t, self, args) {
        // With arguments: the object's value member (a collection's item).
        if (args.length) return core.call(handle, 0, 2, Array.prototype.slice.call(args));
        return wrap(handle);
      }
    });
  }
  function handleOf(value) {
    if ((typeof value !== 'function' && typeof value !== 'object') || value === null) return -1;
    var h = value[key];
    return typeof h === 'number' ? h : -1;
  }
  return { wrap: wrap, handleOf: handleOf };
})
)JS";

// What the script host's language has and ours has not.
constexpr char kMissing[] = R"JS(
(function (g) {
  function missing(what) {
    return function () {
      var e = new Error(what + ' is not available to scripts');
      e.number = 429;
      throw e;
    };
  }
  g.ActiveXObject = missing('ActiveXObject');
  g.VBArray = missing('VBArray');
  g.GetObject = missing('GetObject');
  g.Enumerator = function (collection) {
    var items = collection == null ? [] : Array.from(collection);
    var at = 0;
    this.atEnd = function () { return at >= items.length; };
    this.item = function () { return at < items.length ? items[at] : undefined; };
    this.moveNext = function () { if (at < items.length) ++at; };
    this.moveFirst = function () { at = 0; };
  };
})
)JS";

// Forwards the proxies' JavaScript calls to TScriptControl. kFactory spells these methods out as
// core.member, core.call and core.elements, so a rename here must be made there too. It keeps a
// bare reference, so the control must outlive it.
class TBridgeCore : public QObject {
  Q_OBJECT
 public:
  explicit TBridgeCore(TScriptControl& control) : control_(control) {}
  Q_INVOKABLE QJSValue member(int handle, const QString& name) {
    return control_.Member(handle, name);
  }
  // The factory passes kind as a number: 0 reads, 1 writes, 2 calls. The numbers follow the order
  // of TInvokeKind, which Call casts to, so reordering that enum would break the proxies.
  Q_INVOKABLE QJSValue call(int handle, int id, int kind, const QJSValue& args) {
    return control_.Call(handle, id, kind, args);
  }
  Q_INVOKABLE QJSValue elements(int handle) { return control_.ElementsOf(handle); }

 private:
  TScriptControl& control_;
};

// The column search evaluates the whole text once per character of the faulty line, so a longer
// line gets column 0 instead of a long wait.
constexpr int kMaxColumnSearch = 2000;

// A number set on the error wins, as Throw and the JavaScript above set one. Errors the engine
// raised itself are mapped by their name, and the rest give 0.
int64_t ErrorNumber(const QJSValue& error) {
  const QJSValue number = error.property("number");
  if (number.isNumber()) return static_cast<int64_t>(number.toNumber());
  const QString name = error.property("name").toString();
  if (name == "SyntaxError") return 1002;
  if (name == "TypeError") return 438;
  if (name == "ReferenceError") return 5009;
  return 0;
}

// The engine names no column for a syntax error. Breaking the error's line
// before the offending token moves the error to the next line; the first
// break that leaves it where it was is the token's column. Each try runs
// in an engine of its own behind a leading throw, so a text that parses
// runs nothing.
int SyntaxColumn(const QString& code, int line) {
  // For "var = 5;" the unexpected token is "=", at index 4. Breaks at k = 0 to 4 push it to the
  // next line; at k = 5 it stays, and 5 is its column counted from 1.
  const QStringList lines = code.split('\n');
  // Also covers the call from RunProc, which has no code to pass: the empty text counts as a
  // single line.
  if (line < 1 || line > lines.size()) return 0;
  const QString& text = lines[line - 1];
  if (text.size() > kMaxColumnSearch) return 0;
  QJSEngine probe;
  for (int k = 0; k <= text.size(); ++k) {
    QStringList split = lines;
    split[line - 1] = text.left(k) + '\n' + text.mid(k);
    const QJSValue result = probe.evaluate("throw 0;\n" + split.join('\n'));
    // The leading throw shifts the text down by one line and the break by one more, so a token
    // that was pushed over reports line + 2.
    const bool moved = result.isError() &&
                       result.property("name").toString() == QLatin1String("SyntaxError") &&
                       result.property("lineNumber").toInt() == line + 2;
    if (!moved) return k;
  }
  // Every break moved the error, as when the fault is the end of the text and there is no token to
  // stop at. 0 means the column is unknown.
  return 0;
}

// The line of the script's frame: an error made by a member of ours
// carries the line of the bridge's code.
int ScriptLine(const QJSValue& error) {
  // Matches a stack frame that ends in the file name AddCode gives to evaluate and a line number.
  // Frames of the JavaScript above carry the name "bridge" and are passed over, so the first match
  // is the innermost script frame.
  static const QRegularExpression frame(QStringLiteral(R"(script:(\d+)$)"));
  const QStringList frames = error.property("stack").toString().split('\n');
  for (const QString& f : frames)
    if (const auto match = frame.match(f); match.hasMatch()) return match.captured(1).toInt();
  // No frame names the script, so the error's own line has to do.
  return error.property("lineNumber").toInt();
}

}  // namespace

// The order decides who wins: an own name hides a published one, and a published one hides a
// generic one. A published id is 100 plus the position, so the second entry gets 101 and Invoke
// must count in the same order.
std::optional<TMember> TScriptObject::Lookup(const QString& name) const {
  if (auto own = OwnMember(name)) return own;
  const std::vector<TPublished> published = Published();
  for (size_t i = 0; i < published.size(); ++i)
    if (name.compare(QLatin1String(published[i].name), Qt::CaseInsensitive) == 0)
      return TMember{kFirstPublishedId + static_cast<int>(i), TMemberKind::Property,
                     published[i].writable};
  if (HasControls() && name.compare(QLatin1String("CONTROLS"), Qt::CaseInsensitive) == 0)
    return TMember{kControlsId, TMemberKind::Method, false};
  // A negative Count() makes COUNT unknown; an empty collection returns 0 and still has it.
  if (Count() >= 0 && name.compare(QLatin1String("COUNT"), Qt::CaseInsensitive) == 0)
    return TMember{kCountId, TMemberKind::Property, false};
  if (CanAdd() && name.compare(QLatin1String("ADD"), Qt::CaseInsensitive) == 0)
    return TMember{kAddId, TMemberKind::Method, false};
  if (name.compare(QLatin1String("HASPROPERTY"), Qt::CaseInsensitive) == 0)
    return TMember{kHasPropertyId, TMemberKind::Method, false};
  return std::nullopt;
}

// The fallback for overrides: they handle their own ids and pass the others here. CONTROLS, ADD
// and the value member have no default, so an object that offers them must handle them itself.
QJSValue TScriptObject::Invoke(int id, TInvokeKind, const QJSValueList& args, TScriptControl&) {
  if (id == kCountId) {
    CheckCount(args, 0);
    return Count();
  }
  // Looks at published names only: own names and generic members such as COUNT answer false.
  if (id == kHasPropertyId) {
    CheckCount(args, 1);
    const QString name = args[0].toString();
    for (const TPublished& p : Published())
      if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) return true;
    return false;
  }
  throw EScriptError(kMemberNotFound, "Member not found");
}

void CheckCount(const QJSValueList& args, size_t count) {
  CheckCount(args, count, count);
}

void CheckCount(const QJSValueList& args, size_t least, size_t most) {
  const size_t n = static_cast<size_t>(args.size());
  // Both bounds are inclusive: with 2 and 3, two or three arguments pass, and one or four throw.
  if (n < least || n > most) throw EInvalidParamCount();
}

// The core must exist before the factory runs, since the factory's functions capture it. Both
// pieces of JavaScript run here, ahead of any script.
TScriptControl::TScriptControl(TErrorHandler on_error)
    : on_error_(std::move(on_error)), engine_(std::make_unique<QJSEngine>()) {
  auto core = std::make_unique<TBridgeCore>(*this);
  QJSValue core_value = engine_->newQObject(core.get());
  // The engine must not delete the core: it goes with the control.
  QJSEngine::setObjectOwnership(core.get(), QJSEngine::CppOwnership);
  core_ = std::move(core);
  // The text evaluates to a function; calling it with the core yields the object that holds wrap
  // and handleOf.
  QJSValue bridge =
      engine_->evaluate(QString::fromLatin1(kFactory), QStringLiteral("bridge")).call({core_value});
  wrap_ = bridge.property("wrap");
  handle_of_ = bridge.property("handleOf");
  engine_->evaluate(QString::fromLatin1(kMissing), QStringLiteral("bridge"))
      .call({engine_->globalObject()});
}

// The values are let go while their engine still exists. The engine then goes before the objects
// and the core its proxies lead to; by member order alone, objects_ would be destroyed first.
TScriptControl::~TScriptControl() {
  proxies_.clear();
  wrap_ = QJSValue();
  handle_of_ = QJSValue();
  engine_.reset();
  objects_.clear();
}

// One identity gives one proxy, so two reads of the same control compare equal in a script. Null,
// from the caller or from make, becomes the script's null and registers nothing.
QJSValue TScriptControl::GetProxy(const void* identity,
                                  const std::function<std::shared_ptr<TScriptObject>()>& make) {
  if (identity == nullptr) return QJSValue(QJSValue::NullValue);
  if (auto found = registry_.find(identity); found != registry_.end())
    return proxies_[found->second];
  // Runs before the handle is taken: a make that itself asks for a proxy would otherwise shift the
  // index.
  std::shared_ptr<TScriptObject> object = make();
  if (!object) return QJSValue(QJSValue::NullValue);
  const int handle = static_cast<int>(objects_.size());
  objects_.push_back(std::move(object));
  proxies_.push_back(wrap_.call({QJSValue(handle)}));
  registry_[identity] = handle;
  return proxies_[handle];
}

// The object's own address serves as its identity. objects_ keeps the object from here on, so that
// address cannot pass to another object while the control lives.
QJSValue TScriptControl::GetProxy(std::shared_ptr<TScriptObject> object) {
  const void* identity = object.get();
  return GetProxy(identity, [&] { return object; });
}

// handleOf gives -1 for anything but a proxy of this control, since each factory run has its own
// symbol. The pointer stays owned by objects_.
TScriptObject* TScriptControl::Unwrap(const QJSValue& value) {
  if (!value.isObject()) return nullptr;
  const int handle = handle_of_.call({value}).toInt();
  if (handle < 0 || handle >= static_cast<int>(objects_.size())) return nullptr;
  return objects_[handle].get();
}

void TScriptControl::RegisterClass(const QString& name, const QJSValue& value) {
  engine_->globalObject().setProperty(name, value);
}

// Needs the code only to find a syntax error's column; for other errors the column stays 0.
void TScriptControl::Report(const QJSValue& error, const QString& code) {
  TScriptErrorInfo info;
  const bool syntax = error.property("name").toString() == QLatin1String("SyntaxError");
  info.line = syntax ? error.property("lineNumber").toInt() : ScriptLine(error);
  info.number = ErrorNumber(error);
  info.description = error.property("message").toString();
  if (syntax) info.column = SyntaxColumn(code, info.line);
  if (on_error_) on_error_(info);
}

bool TScriptControl::AddCode(const QString& code) {
  static const QRegularExpression conditional(QStringLiteral(R"(/\*@|//@|@cc_on)"));
  if (const auto match = conditional.match(code); match.hasMatch()) {
    // Conditional compilation would be a comment here and run nothing.
    TScriptErrorInfo info;
    const QString before = code.left(match.capturedStart());
    info.line = static_cast<int>(before.count('\n')) + 1;
    // Counts from 1. In "a;\n  //@" the match follows 5 characters and the last break is at index
    // 2, giving 3; with no break before it, lastIndexOf gives -1 and the formula still holds.
    info.column = static_cast<int>(before.size() - before.lastIndexOf('\n'));
    info.number = 1002;
    info.description = QStringLiteral("Conditional compilation is not supported");
    if (on_error_) on_error_(info);
    return false;
  }
  // The name "script" is what ScriptLine searches for in the stack, so the two must change
  // together.
  const QJSValue result = engine_->evaluate(code, QStringLiteral("script"), 1);
  if (!result.isError()) return true;
  Report(result, code);
  return false;
}

// Looks the name up anew each time, so a procedure defined after its event was bound is still
// found.
void TScriptControl::RunProc(const QString& name) {
  QJSValue proc = engine_->globalObject().property(name);
  if (!proc.isCallable()) return;
  const QJSValue result = proc.call();
  if (result.isError()) Report(result, {});
}

// Only marks the error as pending: C++ goes on, and the engine raises it once the invokable method
// returns. Callers therefore return some value right after it.
void TScriptControl::Throw(int32_t number, const QString& message) {
  QJSValue error = engine_->newErrorObject(QJSValue::GenericError, message);
  error.setProperty("number", number);
  engine_->throwError(error);
}

// Answers kind 0 for unknown, 1 for a property and 2 for a method, the numbers kFactory tests. id
// and writable are set only for a member that was found.
QJSValue TScriptControl::Member(int handle, const QString& name) {
  QJSValue answer = engine_->newObject();
  answer.setProperty("kind", 0);
  if (handle < 0 || handle >= static_cast<int>(objects_.size())) return answer;
  try {
    if (const auto member = objects_[handle]->Lookup(name)) {
      answer.setProperty("kind", member->kind == TMemberKind::Property ? 1 : 2);
      answer.setProperty("id", member->id);
      answer.setProperty("writable", member->writable);
    }
  } catch (const EScriptError& e) {
    // The object could not answer (a page that changed): the script hears why.
    Throw(e.number, QString::fromUtf8(e.what()));
  } catch (...) {
    // An unknown name, whatever else went wrong looking it up.
  }
  return answer;
}

QJSValue TScriptControl::Call(int handle, int id, int kind, const QJSValue& args) {
  if (handle < 0 || handle >= static_cast<int>(objects_.size())) return {};
  QJSValueList list;
  const int n = args.property("length").toInt();
  for (int i = 0; i < n; ++i) list.append(args.property(static_cast<quint32>(i)));
  // The object stays alive while its member runs, even if it drops itself.
  const std::shared_ptr<TScriptObject> object = objects_[handle];
  try {
    // Goes through the local pointer because a member may add to objects_, as a control's ADD
    // does, and a reference into the vector would then dangle.
    return object->Invoke(id, static_cast<TInvokeKind>(kind), list, *this);
  } catch (const EInvalidParamCount& e) {
    Throw(kBadParamCount, QString::fromUtf8(e.what()));
  } catch (const EInvalidParamType& e) {
    Throw(kBadVarType, QString::fromUtf8(e.what()));
  } catch (const EScriptError& e) {
    Throw(e.number, QString::fromUtf8(e.what()));
  } catch (const std::exception& e) {
    // No exception of the library's objects may unwind through the
    // engine's frames: every one becomes the script's error.
    Throw(kExceptionCode, QString::fromUtf8(e.what()));
  } catch (...) {
    Throw(kExceptionCode, QStringLiteral("Unknown exception"));
  }
  return {};
}

// Copies the elements into a plain array, so a loop walks the state at its start and elements
// added meanwhile do not appear. A failure here gets kExceptionCode, whatever number the exception
// carried.
QJSValue TScriptControl::ElementsOf(int handle) {
  QJSValue array = engine_->newArray();
  if (handle < 0 || handle >= static_cast<int>(objects_.size())) return array;
  try {
    const QJSValueList elements = objects_[handle]->Elements(*this);
    for (int i = 0; i < elements.size(); ++i)
      array.setProperty(static_cast<quint32>(i), elements[i]);
  } catch (const std::exception& e) {
    Throw(kExceptionCode, QString::fromUtf8(e.what()));
  } catch (...) {
    Throw(kExceptionCode, QStringLiteral("Unknown exception"));
  }
  return array;
}

std::u16string ToWide(const QString& text) {
  // The size is passed along, so a null character inside the text does not cut it short.
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<size_t>(text.size()));
}

std::u16string ToWide(const QJSValue& value) {
  return ToWide(value.toString());
}

QString ToQString(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace sorvane::client::scripts

#include "script_bridge.moc"

/*
 * Lets scripts use the page's objects by generating JavaScript text and running it in the
 * document's frame. A TRemoteObject holds no handle to the page, only a path expression that is
 * evaluated anew on each access. OwnMember gives a name its id and asks the page for its kind;
 * Invoke turns the id back into the name and builds the code; Run sends it and unpacks the JSON
 * answer, wrapping an object as a new TRemoteObject with its own path.
 */
#include "client/mainwindow/page_objects.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace sorvane::client::scripts {
namespace {

// Ids from here up stand for names in names_; lower ones are left to the base class.
constexpr int kFirstRemoteId = 1000;

std::string Quoted(const QString& text) {
  // A JSON string literal is a script string literal too.
  const QJsonDocument doc(QJsonArray{text});
  // A JSON document must be an array or object, so the text is wrapped in an array and the
  // brackets are cut off: ["a"] becomes "a" with its quotes and escapes.
  const std::string array = doc.toJson(QJsonDocument::Compact).toStdString();
  return array.substr(1, array.size() - 2);
}

// An argument as a literal of the page's script: primitives only.
std::string Literal(const QJSValue& value) {
  if (value.isUndefined()) return "undefined";
  if (value.isNull()) return "null";
  if (value.isBool()) return value.toBool() ? "true" : "false";
  if (value.isNumber()) {
    // Goes through JSON like text does; NaN and the infinities, which JSON lacks, come out as
    // null.
    const QJsonDocument doc(QJsonArray{value.toNumber()});
    const std::string array = doc.toJson(QJsonDocument::Compact).toStdString();
    return array.substr(1, array.size() - 2);
  }
  if (value.isString()) return Quoted(value.toString());
  // Objects, arrays and functions have no literal; the throw comes while the code is still being
  // built, so the page is not touched.
  throw EInvalidParamType();
}

// What comes back: a primitive as it is, an object as its path.
std::string Answer(const std::string& expression, const std::string& path) {
  // null needs its own test because its typeof is 'object' as well. undefined is sent as null,
  // since JSON would leave the property out.
  return "  const v = " + expression +
         ";\n"
         "  if (v !== null && (typeof v === 'object' || typeof v === 'function'))\n"
         "    return {o: " +
         Quoted(QString::fromStdString(path)) +
         "};\n"
         "  return {v: v === undefined ? null : v};";
}

}  // namespace

QJSValue TLivePageObjects::Document(TScriptControl& control) {
  return control.GetProxy(std::make_shared<TRemoteObject>(writer_, document_, "document"));
}

QJSValue TLivePageObjects::Window(TScriptControl& control) {
  return control.GetProxy(std::make_shared<TRemoteObject>(writer_, document_, "window"));
}

QJSValue TLivePageObjects::TopDocument(TScriptControl& control) {
  // Uses the tab's top document, so the same path "document" is evaluated in that document's
  // frame.
  return control.GetProxy(std::make_shared<TRemoteObject>(writer_, top_, "document"));
}

std::optional<TMember> TRemoteObject::OwnMember(const QString& name) const {
  size_t index = 0;
  while (index < names_.size() && names_[index] != name) ++index;
  // Names are only ever appended, so an id keeps its meaning for the life of the object: the first
  // name asked for gets 1000, the second 1001, and asking again finds the same one.
  if (index == names_.size()) names_.push_back(name);
  const int id = kFirstRemoteId + static_cast<int>(index);
  std::string error;
  const auto kind =
      writer_.RunScript(document_.frame_id,
                        platform::browser::writes::Evaluate(
                            document_, "  return typeof (" + path_ + ")[" + Quoted(name) + "];"),
                        &error);
  // A failed request becomes a script exception, not a member reported as missing.
  if (!kind) throw EScriptError(kExceptionCode, error);
  // The answer is JSON text, so the quotes belong to it. Any other type, "undefined" included,
  // makes a property, which lets a script assign a member the page does not have yet.
  if (*kind == "\"function\"") return TMember{id, TMemberKind::Method};
  return TMember{id, TMemberKind::Property, true};
}

QJSValue TRemoteObject::Run(const std::string& body, TScriptControl& control) {
  std::string error;
  const auto answer = writer_.RunScript(
      document_.frame_id, platform::browser::writes::Evaluate(document_, body), &error);
  if (!answer) throw EScriptError(kExceptionCode, error);
  const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(*answer)).object();
  if (object.contains("o"))
    return control.GetProxy(std::make_shared<TRemoteObject>(
        writer_, document_, object.value("o").toString().toStdString()));
  return control.engine().toScriptValue(object.value("v").toVariant());
}

QJSValue TRemoteObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                               TScriptControl& control) {
  const size_t index = static_cast<size_t>(id - kFirstRemoteId);
  // Ids that OwnMember did not hand out go to the base class.
  if (id < kFirstRemoteId || index >= names_.size())
    return TScriptObject::Invoke(id, kind, args, control);
  // Paths nest: "body" of "document" is (document)["body"], and a member of that wraps it in
  // brackets again. Quoting the name keeps any characters in it from being read as code.
  const std::string member = "(" + path_ + ")[" + Quoted(names_[index]) + "]";
  switch (kind) {
    case TInvokeKind::Get:
      return Run(Answer(member, member), control);
    case TInvokeKind::Put:
      // Without an argument value(0) is undefined, and that is what gets assigned. The fixed
      // answer saves reading the member back.
      return Run("  " + member + " = " + Literal(args.value(0)) + ";\n  return {v: null};",
                 control);
    case TInvokeKind::Call: {
      std::string list;
      for (const QJSValue& arg : args) list += (list.empty() ? "" : ", ") + Literal(arg);
      // A call's result has no path to read it again by: it is kept in
      // our world under a name of its own.
      const std::string keep = "window.__sorvaneScriptResult" + std::to_string(id);
      // Calling through the member expression keeps the object as "this". The result is stored
      // before Answer looks at it, so the call itself runs once.
      return Run("  " + keep + " = (" + path_ + ")[" + Quoted(names_[index]) + "](" + list +
                     ");\n" + Answer(keep, keep),
                 control);
    }
  }
  return {};
}

}  // namespace sorvane::client::scripts

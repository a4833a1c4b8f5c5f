/*
 * Answers script calls on the file, options, category and item objects by passing them to the
 * program's own classes. OwnMember looks a name up in the object's table and gives its id; Invoke
 * switches on that id, checks the argument count, converts the arguments and turns the result into
 * a script value. An id that Invoke doesn't handle goes on to TScriptObject::Invoke. Results that
 * are objects themselves go through the control's GetProxy. Category and item objects refer into
 * the client model without owning it, and hand their fill callback on to the objects reached from
 * them.
 */
#include "client/mainwindow/script_objects.h"

#include <QDateTime>
#include <cmath>

#include "client/core/client_model.h"
#include "common/file_functions.h"
#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

struct TOwnName {
  const char* name;
  int id;
};

// Searches one table from front to back. The comparison respects case, so "eof" does not find
// "Eof".
template <size_t N>
std::optional<TMember> FindOwn(const TOwnName (&names)[N], const QString& name) {
  for (const TOwnName& n : names)
    if (name == QLatin1String(n.name)) return TMember{n.id, TMemberKind::Method};
  return std::nullopt;
}

// Day 0 of the date numbers, midnight local time. It is built at the first call, and C++ runs that
// initialisation once even when several threads arrive together.
const QDateTime& Epoch() {
  static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  return epoch;
}

// FileIO.
enum : int { fGetTempFile = 50, fGetPluginFolder, fCreate, fOpen, fRun, fDelete, fFileExists };
constexpr TOwnName kFileIONames[] = {
    {"GetTempFile", fGetTempFile},
    {"GetPluginFolder", fGetPluginFolder},
    {"Create", fCreate},
    {"Open", fOpen},
    {"Run", fRun},
    {"Delete", fDelete},
    {"FileExists", fFileExists},
};

// A file.
enum : int { eWrite = 50, eWriteLn, eRead, eReadLn, eEof, eClose };
constexpr TOwnName kFileNames[] = {
    {"Write", eWrite},   {"WriteLn", eWriteLn}, {"Read", eRead},
    {"ReadLn", eReadLn}, {"Eof", eEof},         {"Close", eClose},
};

// Options.
enum : int {
  oCount = 50,
  oGet,
  oSet,
  oSave,
  oExists,
  oDelete,
  oGetList,
  oGetOrderedList,
  oGetName,
  oGetByIndex,
  oSetbyOrd
};
constexpr TOwnName kOptionNames[] = {
    {"Count", oCount},       {"Get", oGet},
    {"Set", oSet},           {"Save", oSave},
    {"Exists", oExists},     {"Delete", oDelete},
    {"GetList", oGetList},   {"GetOrderedList", oGetOrderedList},
    {"GetName", oGetName},   {"GetByIndex", oGetByIndex},
    {"SetbyOrd", oSetbyOrd},
};

// Categories and items.
enum : int {
  cCreateFolder = 50,
  cForceFolder,
  cFirstChildFolder,
  cFirstChildPage,
  cParentFolder,
  cNextFolder,
  cFindPageWithURL,
  cTitle,
  cFullTitle
};
constexpr TOwnName kCatNames[] = {
    {"CreateFolder", cCreateFolder},
    {"ForceFolder", cForceFolder},
    {"FirstChildFolder", cFirstChildFolder},
    {"FirstChildPage", cFirstChildPage},
    {"ParentFolder", cParentFolder},
    {"NextFolder", cNextFolder},
    {"FindPageWithURL", cFindPageWithURL},
    {"Title", cTitle},
    {"FullTitle", cFullTitle},
};
enum : int { iFolder = 50, iNextPage, iTitle, iDate, iURL };
constexpr TOwnName kItemNames[] = {
    {"Folder", iFolder}, {"NextPage", iNextPage}, {"Title", iTitle}, {"Date", iDate}, {"URL", iURL},
};

// The titles below the top category, "\\" in a title written "\\\\".
std::u16string FullTitleBelowTop(const TCat& cat) {
  // Walks from the category up to the top one and puts each title in front of the text so far.
  // Doubling the backslashes keeps one inside a title apart from the separator: "B\C" below "A"
  // gives A\B\\C. The top category itself gives an empty text.
  std::u16string text;
  for (const TCat* c = &cat; c && !dynamic_cast<const TTopCat*>(c); c = c->ParentCat) {
    const std::u16string title = ReplaceAll(c->title, u"\\", u"\\\\");
    text = text.empty() ? title : title + u"\\" + text;
  }
  return text;
}

QJSValue Empty() {
  return QJSValue(QJSValue::UndefinedValue);
}

}  // namespace

QJSValue DateValue(double days, QJSEngine& engine) {
  // Rounding to whole milliseconds absorbs the small errors of a day fraction held as a double.
  // 1.5 becomes 129600000 ms, which is noon on 1899-12-31.
  return engine.toScriptValue(Epoch().addMSecs(std::llround(days * 86400000.0)));
}

double DaysOf(const QJSValue& date) {
  return static_cast<double>(Epoch().msecsTo(date.toDateTime())) / 86400000.0;
}

// Scripts have a single number type, so the option type is chosen by the value: 3 is stored as
// Int, 3.5 and 3000000000 as Float. Objects that are not dates, arrays and functions among them,
// end at the throw.
TOptValue ToOptValue(const QJSValue& value) {
  if (value.isUndefined() || value.isNull()) return {};
  if (value.isBool()) return TOptValue::Bool(value.toBool());
  if (value.isString()) return TOptValue::Text(ToWide(value));
  if (value.isNumber()) {
    const double n = value.toNumber();
    // isfinite keeps infinities and NaN out of Int. The limit is the same on both sides, so
    // -2147483648 becomes Float.
    const bool whole = std::isfinite(n) && n == std::trunc(n) && std::fabs(n) <= 2147483647.0;
    return TOptValue::Number(whole ? TOptType::Int : TOptType::Float, n);
  }
  if (value.isDate()) return TOptValue::Number(TOptType::DateTime, DaysOf(value));
  throw EInvalidParamType();
}

// A list gives undefined here because it needs a script object of its own; TOptionsObject::Invoke
// sends lists to ListProxy before it comes here. The default branch covers all the number types,
// which share the number field.
QJSValue FromOptValue(const TOptValue& value, QJSEngine& engine) {
  switch (value.type) {
    case TOptType::Empty:
    case TOptType::List:
      return Empty();
    case TOptType::String:
      return ToQString(value.text);
    case TOptType::Boolean:
      return value.number != 0;
    case TOptType::DateTime:
      return DateValue(value.number, engine);
    default:
      return value.number;
  }
}

// --- FileIO --------------------------------------------------------------------

std::optional<TMember> TFileIOObject::OwnMember(const QString& name) const {
  return FindOwn(kFileIONames, name);
}

// Invoke answers kFirstPublishedId and the two ids after it with 0, 1 and 2, so the order of the
// names has to agree with those cases.
std::vector<TPublished> TFileIOObject::Published() const {
  return {{"fmWide"}, {"fmUTF"}, {"fmPlain"}};
}

QJSValue TFileIOObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                               TScriptControl& control) {
  // Reads the optional second argument of Create and Open; without one the mode is smPlain.
  auto mode = [&] {
    return args.size() > 1 ? FileModeFromNumber(static_cast<int64_t>(args[1].toNumber()))
                           : TFileMode::smPlain;
  };
  switch (id) {
    case kFirstPublishedId:
    case kFirstPublishedId + 1:
    case kFirstPublishedId + 2:
      return id - kFirstPublishedId;
    case fGetTempFile:
      CheckCount(args, 0);
      return ToQString(MakeTempFileName());
    case fGetPluginFolder:
      CheckCount(args, 0);
      return ToQString(plugin_folder_);
    case fCreate:
      CheckCount(args, 1, 2);
      // The new script object takes over the opened file, so the file lives as long as that
      // object. Two calls with one name make two separate objects.
      return control.GetProxy(std::make_shared<TFileObject>(
          TSCFile::CreateForWriting(server_, ToWide(args[0]), mode())));
    case fOpen:
      CheckCount(args, 1, 2);
      return control.GetProxy(
          std::make_shared<TFileObject>(TSCFile::OpenForReading(server_, ToWide(args[0]), mode())));
    case fRun:
      CheckCount(args, 1, 2);
      // A missing second argument is passed on as an empty text.
      server_.ShellOpen(ToWide(args[0]), args.size() > 1 ? ToWide(args[1]) : std::u16string());
      return Empty();
    case fDelete:
      CheckCount(args, 1);
      server_.DeleteFile(ToWide(args[0]));
      return Empty();
    case fFileExists:
      CheckCount(args, 1);
      return server_.FileExists(ToWide(args[0]));
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

// --- a file --------------------------------------------------------------------

TFileObject::~TFileObject() {
  // An exception that leaves a destructor would end the program, so whatever Close throws stops
  // here. This also runs after the script has called Close itself, so TSCFile::Close must bear a
  // second call.
  try {
    file_.Close();
  } catch (...) {
    // A run that is over has no script to tell.
  }
}

std::optional<TMember> TFileObject::OwnMember(const QString& name) const {
  return FindOwn(kFileNames, name);
}

QJSValue TFileObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                             TScriptControl& control) {
  switch (id) {
    case eWrite:
      CheckCount(args, 1);
      file_.Write(ToWide(args[0]));
      return Empty();
    case eWriteLn:
      CheckCount(args, 0, 1);
      // WriteLn may be called without an argument; the text is then empty.
      file_.WriteLn(args.empty() ? std::u16string() : ToWide(args[0]));
      return Empty();
    case eRead:
      CheckCount(args, 0);
      return ToQString(file_.Read());
    case eReadLn:
      CheckCount(args, 0);
      return ToQString(file_.ReadLn());
    case eEof:
      CheckCount(args, 0);
      return file_.Eof();
    case eClose:
      CheckCount(args, 0);
      file_.Close();
      return Empty();
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

// --- options -------------------------------------------------------------------

std::optional<TMember> TOptionsObject::OwnMember(const QString& name) const {
  auto member = FindOwn(kOptionNames, name);
  // Only a script's root options are written on demand.
  if (member && member->id == oSave && options_->kind() != TSCOptions::Kind::Root)
    return std::nullopt;
  return member;
}

// The list's address is the key under which the control knows its script object. That object
// shares ownership, so a list deleted or replaced in its parent stays alive while a script still
// holds it. It gets no saver, since Save belongs to the root.
QJSValue TOptionsObject::ListProxy(const std::shared_ptr<TSCOptions>& list,
                                   TScriptControl& control) {
  return control.GetProxy(list.get(),
                          [&] { return std::make_shared<TOptionsObject>(list, nullptr); });
}

QJSValue TOptionsObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                                TScriptControl& control) {
  TSCOptions& o = *options_;
  // Reads args[0] unchecked, so CheckCount has to come first. A fraction is cut off, 1.9 giving 1;
  // the range is checked by NameAt, ValueAt and SetAt.
  auto index = [&] { return static_cast<int>(args[0].toNumber()); };
  // Lists are picked out first, because FromOptValue would turn them into undefined.
  auto value = [&](const TOptValue& v) {
    return v.type == TOptType::List ? ListProxy(v.list, control)
                                    : FromOptValue(v, control.engine());
  };
  switch (id) {
    case oCount:
      CheckCount(args, 0);
      return o.Count();
    case oGet: {
      CheckCount(args, 1, 2);
      const TOptValue* found = o.Find(ToWide(args[0]));
      // An empty text counts as missing: Get("a", "x") gives "x" when "a" is absent or holds "".
      // The values 0 and false are real ones and are returned. The default goes back just as the
      // script passed it, without conversion.
      const bool empty =
          !found || found->empty() || (found->type == TOptType::String && found->text.empty());
      if (empty) return args.size() > 1 ? args[1] : Empty();
      return value(*found);
    }
    case oSet:
      CheckCount(args, 2);
      // Undefined and null become the empty value, with which Set deletes the option. A refused
      // value throws in ToOptValue before the options are touched.
      o.Set(ToWide(args[0]), ToOptValue(args[1]));
      return Empty();
    case oSave:
      CheckCount(args, 0);
      // The changed mark is not consulted, so the saver runs at every call. Without a saver the
      // call does nothing.
      if (save_) save_(o);
      return Empty();
    case oExists:
      CheckCount(args, 1);
      return o.Exists(ToWide(args[0]));
    case oDelete:
      CheckCount(args, 1);
      o.Delete(ToWide(args[0]));
      return Empty();
    case oGetList:
    case oGetOrderedList:
      CheckCount(args, 1);
      // Both names share this code and differ in the ordered flag alone. Asking for an existing
      // list with the other flag replaces it by a new, empty one.
      return ListProxy(o.GetList(ToWide(args[0]), id == oGetOrderedList), control);
    case oGetName:
      CheckCount(args, 1);
      return ToQString(o.NameAt(index()));
    case oGetByIndex:
      CheckCount(args, 1);
      return value(o.ValueAt(index()));
    case oSetbyOrd:
      CheckCount(args, 2);
      o.SetAt(index(), ToOptValue(args[1]));
      return Empty();
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

// --- categories and items ------------------------------------------------------

QJSValue CatProxy(TCat* cat, const TCatObject::TFill& fill, TScriptControl& control) {
  if (cat == nullptr) return Empty();
  return control.GetProxy(cat, [&] { return std::make_shared<TCatObject>(*cat, fill); });
}

QJSValue ItemProxy(TItem* item, const TCatObject::TFill& fill, TScriptControl& control) {
  if (item == nullptr) return Empty();
  return control.GetProxy(item, [&] { return std::make_shared<TItemObject>(*item, fill); });
}

TCat* CatOf(const QJSValue& value, TScriptControl& control) {
  // The cast gives null both for a null pointer and for a script object of another class, such as
  // an item.
  auto* object = dynamic_cast<TCatObject*>(control.Unwrap(value));
  return object ? &object->cat() : nullptr;
}

TItem* ItemOf(const QJSValue& value, TScriptControl& control) {
  auto* object = dynamic_cast<TItemObject*>(control.Unwrap(value));
  return object ? &object->item() : nullptr;
}

std::optional<TMember> TCatObject::OwnMember(const QString& name) const {
  return FindOwn(kCatNames, name);
}

QJSValue TCatObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                            TScriptControl& control) {
  switch (id) {
    case cCreateFolder: {
      CheckCount(args, 1, 2);
      // Only a real Boolean true counts; 1 or "true" as the second argument leaves force off.
      const bool force = args.size() > 1 && args[1].isBool() && args[1].toBool();
      return CatProxy(cat_.CreateFolder(ToWide(args[0]), force), fill_, control);
    }
    case cForceFolder:
      CheckCount(args, 1);
      return CatProxy(cat_.ForceFolder(ToWide(args[0])), fill_, control);
    case cFirstChildFolder:
      CheckCount(args, 0);
      return CatProxy(cat_.FirstChildCat, fill_, control);
    case cFirstChildPage:
      CheckCount(args, 0);
      // Items are filled in on demand. This must come before FirstChildItem is read, or a category
      // not yet filled would seem to have no pages. Without a fill callback the items already
      // there are used.
      if (cat_.Filled != CatFilled::cfFill && fill_) fill_(&cat_);
      return ItemProxy(cat_.FirstChildItem, fill_, control);
    case cParentFolder:
      CheckCount(args, 0);
      return CatProxy(cat_.ParentCat, fill_, control);
    case cNextFolder:
      CheckCount(args, 0);
      return CatProxy(cat_.NextCat, fill_, control);
    case cFindPageWithURL:
      CheckCount(args, 1);
      // The search needs the items in the model as well, so it fills the category first, as
      // FirstChildPage does.
      if (cat_.Filled != CatFilled::cfFill && fill_) fill_(&cat_);
      return ItemProxy(cat_.FindItemWithURL(ToWide(args[0])), fill_, control);
    case cTitle:
      CheckCount(args, 0);
      // Title comes from PermanentTitle(), while FullTitle is built from the title fields.
      return ToQString(cat_.PermanentTitle());
    case cFullTitle:
      CheckCount(args, 0);
      return ToQString(FullTitleBelowTop(cat_));
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

std::optional<TMember> TItemObject::OwnMember(const QString& name) const {
  return FindOwn(kItemNames, name);
}

QJSValue TItemObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                             TScriptControl& control) {
  switch (id) {
    case iFolder:
      CheckCount(args, 0);
      // The fill callback goes along, so pages can be filled in for the category reached this way.
      return CatProxy(item_.cat, fill_, control);
    case iNextPage:
      CheckCount(args, 0);
      // No filling happens here; after the last item the null pointer becomes undefined.
      return ItemProxy(item_.NextItem, fill_, control);
    case iTitle:
      CheckCount(args, 0);
      return ToQString(item_.title);
    case iDate:
      CheckCount(args, 0);
      return DateValue(item_.date, control.engine());
    case iURL:
      CheckCount(args, 0);
      return ToQString(item_.URL);
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

}  // namespace sorvane::client::scripts

/*
 * Gives save scripts access to the running save job: they read and set its title, comment,
 * keywords, icon, citation and target folder, replace an item or stop the save. A member name
 * becomes an id through OwnMember or its place in Published, and Invoke acts on that id. Changes
 * go straight into the job. What the user has set wins over the script: such a write is passed
 * over silently, and accepted ones are marked with the job's IsPlg flags. The icon functions
 * translate between marks and the interface texts that scripts use.
 */
#include "client/mainwindow/saver_proxy.h"

#include <algorithm>

#include "client/core/client_model.h"
#include "client/core/conn.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client::scripts {
namespace {

enum : int { sTargetFolder = 50, sReplacePage = 51, sStopSave = 52 };
// These ids count up from kFirstPublishedId in the order of TSaverProxy::Published(): Title is
// second there and pTitle is second here. A property added or moved in one must be changed in the
// other, or scripts reach the wrong field.
enum : int {
  pElements = kFirstPublishedId,
  pTitle,
  pComment,
  pKeyWords,
  pPageIcon,
  pIsUpdate,
  pIsSelection,
  pIsAutoSave
};

constexpr int kStandardString = 277;
constexpr int kCustomString = 88;
// The 18 numbered marks use strings 70 to 87, so the last one ends just before kCustomString.
constexpr int kFirstMarkString = 70;

// Marks in the order names are compared.
std::vector<std::pair<int, int>> MarkStrings() {
  // The order matters when two marks have the same text in some language: the search takes the
  // first match.
  std::vector<std::pair<int, int>> marks{{mkStandard, kStandardString}, {mkCustom, kCustomString}};
  for (int i = 0; i < 18; ++i) marks.emplace_back(mkMark1 + i, kFirstMarkString + i);
  return marks;
}

// Before a language is set, the built-in English names.
std::u16string MarkText(int string) {
  // Names follow the interface language, and both directions of the translation use this function,
  // so a name read by a script can be written back.
  const std::u16string text =
      InterfaceStringCount() > 0 ? InterfaceString(string) : EnglishString(string);
  return AsciiLower(std::u16string_view(DeleteAmpersands(text)));
}

// The citation's text fields in the order of its published properties;
// TitleType follows them.
std::vector<std::pair<const char*, std::u16string TItemCitation::*>> CitationTexts() {
  // A field's place here is its property index, for Published() as well as Invoke(). With these 12
  // entries the texts have indexes 0 to 11 and TitleType 12; a new entry moves TitleType along by
  // itself.
  return {{"Author", &TItemCitation::Author},
          {"Copyright", &TItemCitation::Copyright},
          {"BookTitle", &TItemCitation::BookTitle},
          {"Editor", &TItemCitation::Editor},
          {"Translator", &TItemCitation::Translator},
          {"NameOfTheForum", &TItemCitation::NameOfTheForum},
          {"CityPublished", &TItemCitation::CityPublished},
          {"PostingDate", &TItemCitation::PostingDate},
          {"Publisher", &TItemCitation::Publisher},
          {"Custom1", &TItemCitation::Custom1},
          {"Custom2", &TItemCitation::Custom2},
          {"Custom3", &TItemCitation::Custom3}};
}

constexpr std::pair<CitStyleType, const char*> kTitleTypes[] = {{cstHome, "cstHome"},
                                                                {cstOnline, "cstOnline"}};

}  // namespace

std::vector<TPublished> TCitationObject::Published() const {
  std::vector<TPublished> published;
  for (const auto& [name, field] : CitationTexts()) published.push_back({name, true});
  published.push_back({"TitleType", true});
  return published;
}

QJSValue TCitationObject::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                                 TScriptControl& control) {
  const auto texts = CitationTexts();
  const int index = id - kFirstPublishedId;
  const bool put = kind == TInvokeKind::Put;
  if (index >= 0 && index < static_cast<int>(texts.size())) {
    // A reference into the job's own citation, so the assignment below changes the item being
    // saved.
    std::u16string& field = citation_.*(texts[static_cast<size_t>(index)].second);
    if (put) {
      CheckCount(args, 1);
      // One line, as the dialogs keep these fields; dates stay eight characters.
      field = LineBreaksToSpaces(DeleteControlChars(ToWide(args[0])));
    }
    // Reached after a write too, and so returns the text as stored, with control characters and
    // line breaks already dealt with.
    return ToQString(field);
  }
  if (index == static_cast<int>(texts.size())) {
    if (put) {
      CheckCount(args, 1);
      const QString name = args[0].toString().trimmed();
      const auto* found =
          std::find_if(std::begin(kTitleTypes), std::end(kTitleTypes),
                       [&](const auto& t) { return name == QLatin1String(t.second); });
      // The comparison is exact apart from spaces at the ends. An unknown name throws before the
      // assignment, so the old type stays.
      if (found == std::end(kTitleTypes)) throw EInvalidParamType();
      citation_.TitleType = found->first;
    }
    for (const auto& [type, name] : kTitleTypes)
      if (type == citation_.TitleType) return QString::fromLatin1(name);
    // A type without an entry in kTitleTypes reads as an empty string.
    return QString();
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

std::u16string IconMarkName(int mark) {
  for (const auto& [m, string] : MarkStrings())
    if (m == mark) return MarkText(string);
  return {};
}

int IconMarkFromName(std::u16string_view name) {
  // Only the interface texts lose their ampersands, so a script has to give the name without them;
  // case is evened out on both sides.
  const std::u16string lower = AsciiLower(name);
  for (const auto& [m, string] : MarkStrings())
    if (MarkText(string) == lower) return m;
  return -1;
}

std::optional<TMember> TSaverProxy::OwnMember(const QString& name) const {
  if (name == QLatin1String("TargetFolder"))
    return TMember{sTargetFolder, TMemberKind::Property, true};
  if (name == QLatin1String("ReplacePage")) return TMember{sReplacePage, TMemberKind::Method};
  if (name == QLatin1String("StopSave")) return TMember{sStopSave, TMemberKind::Method};
  return std::nullopt;
}

// The flag is true for the properties that have a write branch in Invoke.
std::vector<TPublished> TSaverProxy::Published() const {
  return {{"Elements", false}, {"Title", true},     {"Comment", true},      {"KeyWords", true},
          {"PageIcon", true},  {"IsUpdate", false}, {"IsSelection", false}, {"IsAutoSave", false}};
}

// Null when the connection, its base keeper or the base isn't there.
TCat* TSaverProxy::TargetCat() const {
  TCatList* base = nullptr;
  if (!job_.conn || !job_.conn->BaseKeeper || !job_.conn->BaseKeeper->GetBaseIfHas(base) || !base)
    return nullptr;
  return base->FindCat(job_.TargetCatId());
}

void TSaverProxy::SetTitle(const QJSValue& value) {
  // The user's title wins. Writing the title it already has doesn't mark it as set by a script.
  if (job_.IsUserTitle) return;
  const std::u16string title = ToWide(value);
  if (title == job_.title()) return;
  job_.IsPlgTitle = true;
  job_.set_title(title);
}

void TSaverProxy::SetPageIcon(const QJSValue& value) {
  if (job_.IsUserItemIcon) return;
  // Even a name of no mark keeps the page's own icon from changing it.
  job_.IsPlgItemIcon = true;
  const int mark = IconMarkFromName(ToWide(value));
  if (mark >= 0) job_.set_IconMark(static_cast<TIconMark>(mark));
}

// The argument is checked first, so a value that is no item throws even when the replacement would
// be refused. A refusal is silent: an update the user chose stands, and with a folder the user
// chose, an item from another category isn't taken.
void TSaverProxy::ReplacePage(const QJSValue& value, TScriptControl& control) {
  TItem* item = ItemOf(value, control);
  if (item == nullptr) throw EInvalidParamType();
  if (job_.IsUserUpdate()) return;
  if (job_.IsUserFolder && item->cat && item->cat->id != job_.TargetCatId()) return;
  job_.IsPlgItemIcon = true;
  job_.ReplaceItemFromPlugin(*item);
}

QJSValue TSaverProxy::Invoke(int id, TInvokeKind kind, const QJSValueList& args,
                             TScriptControl& control) {
  const bool put = kind == TInvokeKind::Put;
  switch (id) {
    case sTargetFolder:
      if (!put) {
        CheckCount(args, 0);
        return CatProxy(TargetCat(), fill_, control);
      }
      CheckCount(args, 1);
      if (TCat* cat = CatOf(args[0], control)) {
        job_.SetTargetFolderFromPlugin(*cat);
        return {};
      }
      // A value that gives no category is an error for the script; the target stays as it was.
      throw EInvalidParamType();
    case sReplacePage:
      CheckCount(args, 1);
      ReplacePage(args[0], control);
      return {};
    case sStopSave:
      CheckCount(args, 0);
      // Only raises a flag on the job; the script itself runs on after the call.
      job_.StopSave = true;
      return {};
    case pElements:
      // The citation object keeps a reference into the job's item data, so the job must outlive
      // it.
      return control.GetProxy(&job_.ItemData().citation, [&] {
        return std::make_shared<TCitationObject>(job_.ItemData().citation);
      });
    case pTitle:
      // value(0) gives an undefined value when the argument is missing, where args[0] would need a
      // count check first. The line below returns the title now in force, which is still the
      // user's if the write was passed over.
      if (put) SetTitle(args.value(0));
      return ToQString(job_.title());
    case pComment:
      // Unlike the title, a comment equal to the present one is still marked as set by the script;
      // the keywords work the same way.
      if (put && !job_.IsUserComment) {
        job_.IsPlgComment = true;
        job_.set_comment(ToWide(args.value(0)));
      }
      return ToQString(job_.comment());
    case pKeyWords:
      if (put && !job_.IsUserKeyWords) {
        job_.IsPlgKeyWords = true;
        job_.set_KeyWords(ToWide(args.value(0)));
      }
      return ToQString(job_.KeyWords());
    case pPageIcon:
      if (put) SetPageIcon(args.value(0));
      return ToQString(IconMarkName(job_.IconMark()));
    case pIsUpdate:
      // True whether the user or a script made this save an update, so it can change after a call
      // of ReplacePage.
      return job_.IsUserUpdate() || job_.IsPlgUpdate();
    case pIsSelection:
      return job_.stype == capture::stSel;
    case pIsAutoSave:
      return job_.SaveTarget == capture::svAutoData;
  }
  return TScriptObject::Invoke(id, kind, args, control);
}

}  // namespace sorvane::client::scripts

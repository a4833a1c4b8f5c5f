/*
 * Keeps the list of citation styles, stores it in styles*.dat and produces citations from it. Each
 * style has a form for online postings and one for other pages, held as field lists in memory and
 * as separator-delimited text in the file. TStyleTextWriter and TStyleTextReader are the two
 * directions of that text and must change together. The built-in forms are made in code and turned
 * into the same text, so a plain text comparison tells whether a form still equals its default.
 * LoadStyles fills the list the other methods work on; before it has run, no style is found and
 * citations come out empty.
 */
#include "server/base/citation_styles.h"

#include <algorithm>
#include <set>

#include "common/citation_text.h"
#include "common/file_functions.h"
#include "common/item_data.h"
#include "common/json_data.h"
#include "common/server_state.h"
#include "common/string_functions.h"
#include "server/base/base_io.h"

namespace sorvane {

namespace {

// Two characters, a backslash and an equals sign. A stored text also begins with them, which
// ReadFieldsText uses to recognise one.
constexpr std::u16string_view kSeparator = u"\\=";
// New styles are numbered from here, well above the built-in ids 1 to 4.
constexpr int32_t kFirstUserStyleId = 1001;
constexpr int32_t kBuiltInCount = 4;

// --- Fields ---------------------------------------------------------------------

bool IsDataKey(std::u16string_view key) {
  // These keys become plain value fields. A key that is neither here, a date key nor "st" is
  // dropped with its sub-parts on reading.
  static constexpr std::u16string_view kKeys[] = {u"title", u"url", u"f1",  u"f4", u"f5", u"f6",
                                                  u"f8",    u"f9",  u"f11", u"c1", u"c2", u"c3"};
  for (auto known : kKeys)
    if (key == known) return true;
  return false;
}

bool IsDateKey(std::u16string_view key) {
  return key == u"pd" || key == u"ad";
}

// --- Style text -----------------------------------------------------------------

std::u16string FlagLetters(bool bold, bool italic, bool underline) {
  // The letters come in a fixed order, so equal flags always give equal text; recognising a
  // default form depends on that. ReadFlags accepts them in any order.
  std::u16string flags;
  if (bold) flags += u'b';
  if (italic) flags += u'i';
  if (underline) flags += u'u';
  return flags;
}

void ReadFlags(std::u16string_view flags, bool& bold, bool& italic, bool& underline) {
  bold = flags.find(u'b') != flags.npos;
  italic = flags.find(u'i') != flags.npos;
  underline = flags.find(u'u') != flags.npos;
}

// Collects tokens, each closed by the separator.
class TStyleTextWriter {
 public:
  // Starting with a separator and closing each token with another gives \=field\=st\= for the
  // tokens field and st.
  TStyleTextWriter() : text_(kSeparator) {}
  // A lone backslash before "=" or at the token's end would join the
  // separator and shift every later token; it is doubled, which the
  // citation shows the same way.
  void Token(std::u16string_view token) {
    for (size_t i = 0; i < token.size(); ++i) {
      text_ += token[i];
      // The token a\=b is written as a\\=b, where the reader sees a pair and then a plain "=". An
      // existing pair is copied whole and the index moves past it, so writing a token again
      // doesn't double it further. A backslash before another character stays single.
      if (token[i] != u'\\') continue;
      if (i + 1 < token.size() && token[i + 1] == u'\\')
        text_ += token[++i];
      else if (i + 1 == token.size() || token[i + 1] == u'=')
        text_ += u'\\';
    }
    text_ += kSeparator;
  }
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
};

// Splits a style text into tokens: "\=" separates; a doubled backslash is
// part of the token and never starts a separator.
class TStyleTextReader {
 public:
  // The leading separator is skipped unchecked, so the caller has to test for it first, as
  // ReadFieldsText does.
  explicit TStyleTextReader(std::u16string_view text) : text_(text), pos_(kSeparator.size()) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  std::u16string Next() {
    std::u16string token;
    while (pos_ < text_.size()) {
      const char16_t ch = text_[pos_];
      if (ch == u'\\' && pos_ + 1 < text_.size()) {
        const char16_t next = text_[pos_ + 1];
        if (next == u'=') {
          pos_ += 2;
          return token;
        }
        if (next == u'\\') {
          // Both backslashes stay in the token. Reducing them to one would change the text when it
          // is written again.
          token += u"\\\\";
          pos_ += 2;
          continue;
        }
      }
      token += ch;
      ++pos_;
    }
    // The end of the text closes a token too. Reading on past the end gives empty tokens, so a
    // text cut short yields empty values instead of an error.
    return token;
  }
  std::u16string Peek() {
    const size_t saved = pos_;
    std::u16string token = Next();
    pos_ = saved;
    return token;
  }
  // Skips tokens up to the next "field" or the end.
  void SkipToField() {
    while (!AtEnd() && Peek() != u"field") Next();
  }

 private:
  // Only a view: the text must outlive the reader.
  std::u16string_view text_;
  size_t pos_;
};

// The part letter at a position (1 to 3): the month at mn, the year at yn,
// else the day.
char16_t PartLetterAt(const TCitateStyleDateField& field, int32_t position) {
  // The day has no position of its own and takes the one left over. With mn 1 and yn 3, position 2
  // is the day.
  if (field.mn == position) return u'm';
  if (field.yn == position) return u'y';
  return u'd';
}

std::u16string PartToken(const TCitateStyleDateField& field, int32_t position) {
  const char16_t letter = PartLetterAt(field, position);
  const int32_t option = letter == u'm' ? field.month : letter == u'y' ? field.year : field.day;
  // A month with option 2 gives "m2", the form ReadPart takes apart again.
  return std::u16string(1, letter) + Utf8ToWide(std::to_string(option));
}

// An integer of an optional minus sign and digits; 1 for anything else.
int32_t OptionNumber(std::u16string_view text) {
  size_t pos = !text.empty() && text[0] == u'-' ? 1 : 0;
  // Nine digits at most, so the value can't overflow 32 bits. An empty text or a lone minus sign
  // also ends here, which keeps the later look at text[0] within the text.
  if (pos >= text.size() || text.size() - pos > 9) return 1;
  int32_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < u'0' || text[pos] > u'9') return 1;
    value = value * 10 + (text[pos] - u'0');
  }
  return text[0] == u'-' ? -value : value;
}

void ReadPart(std::u16string_view token, int32_t position, TCitateStyleDateField& field) {
  const char16_t letter = token.empty() ? u'\0' : token[0];
  const int32_t option = OptionNumber(token.empty() ? token : token.substr(1));
  // No position is stored for the day. Reading d1, m2, y2 sets mn to 2 and yn to 3, and
  // PartLetterAt then finds the day at 1.
  if (letter == u'd') {
    field.day = option;
  } else if (letter == u'm') {
    field.month = option;
    field.mn = position;
  } else {
    field.year = option;
    field.yn = position;
  }
}

// Writes "before" or "after" with its flags and texts; a text for several
// names alone takes the place of the ordinary text.
void WriteSideTexts(TStyleTextWriter& out, std::u16string_view word, std::u16string_view one,
                    std::u16string_view several, bool bold, bool italic, bool underline) {
  // A side without texts is left out altogether, flags included; on reading, its members keep the
  // values they were created with.
  if (one.empty() && several.empty()) return;
  out.Token(word);
  out.Token(FlagLetters(bold, italic, underline));
  out.Token(one.empty() ? several : one);
  // Written even when empty, because ReadSubParts always takes a flags token and two texts after
  // the word. Leaving it out would shift the tokens that follow.
  out.Token(one.empty() ? std::u16string_view() : several);
}

void WriteField(TStyleTextWriter& out, const TCitateStyleStaticField& field) {
  out.Token(u"field");
  out.Token(field.field);
  out.Token(FlagLetters(field.fbold, field.fitalic, field.funderline));
  // A fixed text has no sub-parts. The cast below relies on every other field type being a
  // TCitateStyleField.
  if (field.FieldType() == cftStatic) {
    out.Token(field.text);
    return;
  }
  const auto& data = static_cast<const TCitateStyleField&>(field);
  WriteSideTexts(out, u"before", data.bef, data.befs, data.bbold, data.bitalic, data.bunderline);
  WriteSideTexts(out, u"after", data.aft, data.afts, data.abold, data.aitalic, data.aunderline);
  if (field.FieldType() != cftDate) return;
  const auto& date = static_cast<const TCitateStyleDateField&>(field);
  // Five tokens follow the word: three parts with the two texts between them. kMlaDate gives d1, a
  // blank, m2, ". " and y2.
  out.Token(u"date");
  out.Token(PartToken(date, 1));
  out.Token(date.sp1);
  out.Token(PartToken(date, 2));
  out.Token(date.sp2);
  out.Token(PartToken(date, 3));
}

// Reads the sub-parts of a value field up to the next "field".
void ReadSubParts(TStyleTextReader& in, TCitateStyleField& field) {
  auto* date = field.FieldType() == cftDate ? static_cast<TCitateStyleDateField*>(&field) : nullptr;
  // The texts of a side are taken inside its branch, so a before text that itself reads "field"
  // doesn't end the loop.
  while (!in.AtEnd() && in.Peek() != u"field") {
    // A word not known here is passed over alone, and the loop goes on with the token after it.
    const std::u16string word = in.Next();
    if (word == u"before") {
      ReadFlags(in.Next(), field.bbold, field.bitalic, field.bunderline);
      field.bef = in.Next();
      field.befs = in.Next();
    } else if (word == u"after") {
      ReadFlags(in.Next(), field.abold, field.aitalic, field.aunderline);
      field.aft = in.Next();
      field.afts = in.Next();
    } else if (word == u"date" && date) {
      ReadPart(in.Next(), 1, *date);
      date->sp1 = in.Next();
      ReadPart(in.Next(), 2, *date);
      date->sp2 = in.Next();
      ReadPart(in.Next(), 3, *date);
    }
  }
}

// --- Built-in styles ------------------------------------------------------------

struct TSide {
  std::u16string_view text;
  std::u16string_view several = {};
};

std::unique_ptr<TCitateStyleField> ValueField(std::u16string_view key, TSide before,
                                              std::u16string_view after, bool italic = false,
                                              bool underline = false) {
  auto field = std::make_unique<TCitateStyleField>();
  field->field = key;
  field->bef = before.text;
  // Used where the wording depends on the number of names, such as " Ed. " for one and " Eds. "
  // for several.
  field->befs = before.several;
  field->aft = after;
  field->fitalic = italic;
  field->funderline = underline;
  return field;
}

// The order of a date's parts, e.g. {'d', 1, " ", 'm', 2, ". ", 'y', 2}.
struct TDateOrder {
  char16_t first;
  int32_t first_option;
  std::u16string_view sp1;
  char16_t second;
  int32_t second_option;
  std::u16string_view sp2;
  char16_t third;
  int32_t third_option;
};

std::unique_ptr<TCitateStyleDateField> DateField(std::u16string_view key,
                                                 std::u16string_view before,
                                                 std::u16string_view after,
                                                 const TDateOrder& order) {
  auto field = std::make_unique<TCitateStyleDateField>();
  field->field = key;
  field->bef = before;
  field->aft = after;
  // The parts go through ReadPart as if they came from a file, so the positions mn and yn are set
  // by the same rules. First 'm' with option 1 becomes "m1" and sets mn to 1.
  ReadPart(std::u16string(1, order.first) + Utf8ToWide(std::to_string(order.first_option)), 1,
           *field);
  ReadPart(std::u16string(1, order.second) + Utf8ToWide(std::to_string(order.second_option)), 2,
           *field);
  ReadPart(std::u16string(1, order.third) + Utf8ToWide(std::to_string(order.third_option)), 3,
           *field);
  field->sp1 = order.sp1;
  field->sp2 = order.sp2;
  return field;
}

std::unique_ptr<TCitateStyleStaticField> FixedText(std::u16string_view text) {
  auto field = std::make_unique<TCitateStyleStaticField>();
  // The key by which ReadFieldsText tells a fixed text from a value.
  field->field = u"st";
  field->text = text;
  return field;
}

constexpr TDateOrder kMlaDate{u'd', 1, u" ", u'm', 2, u". ", u'y', 2};
constexpr TDateOrder kApaDate{u'm', 1, u" ", u'd', 1, u", ", u'y', 2};
constexpr TDateOrder kChicagoDate{u'd', 1, u" ", u'm', 1, u" ", u'y', 2};
constexpr TDateOrder kCbeDate{u'y', 2, u" ", u'm', 2, u" ", u'd', 1};

TCitateStyleFieldsList MlaForm(bool online) {
  TCitateStyleFieldsList list;
  // The order of the Add calls is the order of the fields in the form. Every field after the first
  // brings its own leading blank or punctuation in its before text.
  list.Add(ValueField(u"f1", {}, u"."));
  list.Add(ValueField(u"title", {u" \""}, u".\""));
  if (online) {
    list.Add(FixedText(u" Online posting."));
    list.Add(DateField(u"pd", u" ", u".", kMlaDate));
    list.Add(ValueField(u"f8", {u" "}, u"."));
  } else {
    list.Add(ValueField(u"f4", {u" "}, u".", true));
    list.Add(ValueField(u"f6", {u" Trans. "}, u"."));
    list.Add(ValueField(u"f5", {u" Ed. ", u" Eds. "}, u"."));
    list.Add(DateField(u"pd", u" ", u".", kMlaDate));
    list.Add(ValueField(u"f11", {u" "}, u"."));
  }
  list.Add(DateField(u"ad", u" ", u"", kMlaDate));
  list.Add(ValueField(u"url", {u" <"}, u">.", false, true));
  return list;
}

TCitateStyleFieldsList ApaForm(bool online) {
  TCitateStyleFieldsList list;
  list.Add(ValueField(u"f1", {}, u"."));
  list.Add(DateField(u"pd", u" (", u").", kApaDate));
  list.Add(ValueField(u"title", {u" "}, u"."));
  // The online form stops after the address; source and access date belong to the other form only.
  if (online) {
    list.Add(ValueField(u"url", {u" Message posted to "}, u"", false, true));
    return list;
  }
  list.Add(ValueField(u"f4", {u" "}, u".", true));
  // The after text is empty because the address that follows starts with a comma: " Retrieved ",
  // the date, then ", from ".
  list.Add(DateField(u"ad", u" Retrieved ", u"", kApaDate));
  list.Add(ValueField(u"url", {u", from "}, u"", false, true));
  return list;
}

TCitateStyleFieldsList ChicagoForm(bool online) {
  TCitateStyleFieldsList list;
  list.Add(ValueField(u"f1", {}, u","));
  list.Add(ValueField(u"title", {u" \""}, u",\""));
  // The source is the only difference between the two variants; everything else is shared.
  if (!online) list.Add(ValueField(u"f4", {u" "}, u",", true));
  list.Add(DateField(u"pd", u" ", u",", kChicagoDate));
  list.Add(ValueField(u"url", {u" <"}, u">", false, true));
  list.Add(DateField(u"ad", u" (", u").", kChicagoDate));
  return list;
}

TCitateStyleFieldsList CbeForm(bool online) {
  TCitateStyleFieldsList list;
  list.Add(ValueField(u"f1", {}, u"."));
  list.Add(DateField(u"pd", u" ", u".", kCbeDate));
  list.Add(ValueField(u"title", {u" "}, u"."));
  // Unlike in the other three styles, the source is not italic here.
  if (!online) list.Add(ValueField(u"f4", {u" "}, u"."));
  list.Add(ValueField(u"url", {u" <"}, u">.", false, true));
  list.Add(DateField(u"ad", u" Accessed ", u".", kCbeDate));
  return list;
}

// Both variants of a style without a built-in form.
TCitateStyleFieldsList OtherForm() {
  TCitateStyleFieldsList list;
  list.Add(ValueField(u"title", {}, u"."));
  list.Add(ValueField(u"url", {u" <"}, u">.", false, true));
  return list;
}

// A form equal to its default is stored as an empty text, so changing a form here also changes
// what such stored styles show after loading. Forms stored in full stay as they are.
TCitateStyleFieldsList DefaultForm(int32_t id, bool online) {
  switch (id) {
    case 1:
      return MlaForm(online);
    case 2:
      return ApaForm(online);
    case 3:
      return ChicagoForm(online);
    case 4:
      return CbeForm(online);
    default:
      return OtherForm();
  }
}

bool IsBlankText(std::u16string_view text) {
  // An empty text counts as blank too, which makes FieldsFromText take the default.
  for (char16_t ch : text)
    if (ch > u' ') return false;
  return true;
}

bool IsBuiltInId(int32_t id) {
  return id >= 1 && id <= kBuiltInCount;
}

// The style text the loader takes as the default of that id and variant, so
// a form is left out of the file only when loading gives it back.
bool IsStoredAsDefault(const TCitateStyleFieldsList& form, int32_t id, bool online) {
  return TStylesList::FieldsToText(form) == DefaultStyleText(id, online);
}

}  // namespace

// --- Built-in styles --------------------------------------------------------------

std::u16string DefaultStyleText(int32_t id, bool online) {
  // Ids that aren't built in, user styles among them, share slot 0, the plain form of title and
  // address.
  const int32_t slot = IsBuiltInId(id) ? id : 0;
  // Built once, on the first call, and kept for the life of the process. The loops lay the texts
  // out in pairs, with the ordinary variant before the online one.
  static const auto texts = [] {
    std::vector<std::u16string> all;
    for (int32_t style = 0; style <= kBuiltInCount; ++style)
      for (bool variant : {false, true})
        all.push_back(TStylesList::FieldsToText(DefaultForm(style, variant)));
    return all;
  }();
  // Id 2 online is entry 2 * 2 + 1 = 5, and its ordinary form is entry 4.
  return texts[slot * 2 + (online ? 1 : 0)];
}

std::u16string BuiltInStyleName(int32_t id) {
  switch (id) {
    case 1:
      return u"MLA";
    case 2:
      return u"APA";
    case 3:
      return u"Chicago";
    case 4:
      return u"CBE";
    default:
      return {};
  }
}

// --- Records ----------------------------------------------------------------------

void TCSObjCont::Load(TAnStream& DataStream) {
  name = Utf8ToWide(DataStream.LoadStrValue("Name"));
  id = DataStream.LoadIntValue("Id", 0);
  curHomePage = Utf8ToWide(DataStream.LoadStrValue("HomePage"));
  curOnline = Utf8ToWide(DataStream.LoadStrValue("Online"));
}

// A form text may be empty here, which stands for the default of that id; NewStyle puts the
// default back on loading.
void TCSObjCont::Save(TAnStream& DataStream) const {
  DataStream.StoreStrValue("Name", WideToUtf8(name));
  DataStream.StoreIntValue("Id", id);
  DataStream.StoreStrValueEx("HomePage", WideToUtf8(curHomePage));
  DataStream.StoreStrValueEx("Online", WideToUtf8(curOnline));
}

std::unique_ptr<TClass> TStyleStream::CreateTClass(int32_t ClassType) const {
  // The base class is asked first; only a type it doesn't know can be a style record.
  if (auto record = TContainersStream::CreateTClass(ClassType)) return record;
  if (ClassType == rtCitStyle) return std::make_unique<TCSObjCont>();
  return nullptr;
}

// The counterpart of CreateTClass. Both must use the same number for a style record, or a saved
// one could not be created again on loading.
int32_t TStyleStream::GetTClassType(const TClass& DataObj) const {
  const int32_t type = TContainersStream::GetTClassType(DataObj);
  if (type >= 0) return type;
  return dynamic_cast<const TCSObjCont*>(&DataObj) ? rtCitStyle : -1;
}

// --- TStylesList ------------------------------------------------------------------

TStylesList::TStylesList(std::u16string folder) : folder_(std::move(folder)) {}

std::u16string TStylesList::Folder() const {
  std::u16string folder = folder_;
  // A folder given to the constructor wins; the common data folder is asked for only without one,
  // and its computed path is the last resort.
  if (folder.empty()) folder = GetCommonDataFolder();
  if (folder.empty()) folder = CommonDataFolderPath();
  // File names are appended directly, hence the closing slash. An empty path stays empty, since a
  // lone slash would mean the root.
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

void TStylesList::LoadStyles() {
  styles_.clear();
  const std::u16string folder = Folder();
  const std::u16string file = FindNewestDatFile(folder, u"styles*.dat");
  if (!file.empty()) {
    TStyleStream stream(scRead, file);
    while (stream.okcreate() && !stream.Eof()) {
      std::unique_ptr<TClass> record = stream.LoadClass();
      const auto* style = dynamic_cast<const TCSObjCont*>(record.get());
      // Records of other kinds, such as the last-save record, are skipped. Of several styles with
      // one id the first is kept.
      if (!style || HasStyle(style->id)) continue;
      styles_.push_back(NewStyle(style->id, style->name, style->curOnline, style->curHomePage,
                                 DefaultStyleText(style->id, true),
                                 DefaultStyleText(style->id, false)));
    }
  }
  // Built-in styles not in the file are added at the end. Without any file the list is therefore
  // 1, 2, 3, 4, the order SaveStyles compares with.
  for (int32_t id = 1; id <= kBuiltInCount; ++id)
    if (!HasStyle(id)) styles_.push_back(NewBuiltInStyle(id));
}

bool TStylesList::SaveStyles() {
  const std::u16string folder = Folder();
  bool only_built_in = count() == kBuiltInCount;
  for (int32_t i = 0; only_built_in && i < count(); ++i) {
    const TCitateStyleDefinition& style = *styles_[i];
    // The order counts as well: the style at index 0 must have id 1, and so on. Two swapped
    // built-in styles have to be stored, because loading without a file would put them back in
    // number order.
    only_built_in = style.id == i + 1 && IsStoredAsDefault(style.curHomePage, style.id, false) &&
                    IsStoredAsDefault(style.curOnline, style.id, true);
  }
  if (only_built_in) {
    // Having no file is the stored form of this state, as LoadStyles then creates the built-in
    // styles itself. An old file left here would bring back earlier changes.
    DeleteOtherDatFiles(u"", folder, u"styles*.dat");
    return true;
  }
  if (!ForceFolders(folder)) return false;
  // The records are collected in memory and handed to SaveDatFileSafely in one piece.
  TStyleStream stream(scMemWrite, u"");
  WriteLastSaveRecord(stream);
  for (const auto& style : styles_) {
    TCSObjCont record;
    record.id = style->id;
    record.name = style->name;
    if (!IsStoredAsDefault(style->curHomePage, style->id, false))
      record.curHomePage = FieldsToText(style->curHomePage);
    if (!IsStoredAsDefault(style->curOnline, style->id, true))
      record.curOnline = FieldsToText(style->curOnline);
    stream.SaveClass(record);
  }
  return SaveDatFileSafely(folder, u"styles", stream.GetBufer());
}

std::unique_ptr<TCitateStyleDefinition> TStylesList::NewBuiltInStyle(int32_t id) {
  const std::u16string online = DefaultStyleText(id, true);
  const std::u16string home_page = DefaultStyleText(id, false);
  // Current and default texts are the same here, so a new built-in style starts unchanged.
  return NewStyle(id, BuiltInStyleName(id), online, home_page, online, home_page);
}

// The style stays owned by the list. The pointer is good only until LoadStyles or ChangeStyles
// rebuilds it.
TCitateStyleDefinition* TStylesList::FindStyle(int32_t id) const {
  for (const auto& style : styles_)
    if (style->id == id) return style.get();
  return nullptr;
}

std::unique_ptr<TCitateStyleDefinition> TStylesList::NewStyle(
    int32_t id, std::u16string_view name, std::u16string_view online, std::u16string_view home_page,
    std::u16string_view default_online, std::u16string_view default_home_page) {
  auto style = std::make_unique<TCitateStyleDefinition>();
  style->id = id;
  style->name = name;
  // Default lists are read without a fallback, while the current ones fall back to the default
  // text of their variant when theirs is blank or can't be read.
  FieldsFromText(default_home_page, {}, style->defHomePage);
  FieldsFromText(home_page, default_home_page, style->curHomePage);
  FieldsFromText(default_online, {}, style->defOnline);
  FieldsFromText(online, default_online, style->curOnline);
  return style;
}

void TStylesList::FieldsFromText(std::u16string_view text, std::u16string_view defaultText,
                                 TCitateStyleFieldsList& list) {
  list.Clear();
  if (!IsBlankText(text) && ReadFieldsText(text, list)) return;
  // A failed read may already have added fields from the part before the error, so the list is
  // emptied again before the default is read.
  list.Clear();
  ReadFieldsText(defaultText, list);
}

bool TStylesList::ReadFieldsText(std::u16string_view text, TCitateStyleFieldsList& list) {
  if (text.substr(0, kSeparator.size()) != kSeparator) return false;
  TStyleTextReader in(text);
  while (!in.AtEnd()) {
    // After a field the reader must stand at the next "field" or at the end. Anything else here,
    // such as a surplus token after a fixed text, makes the whole text invalid, and FieldsFromText
    // then takes the default.
    if (in.Next() != u"field") return false;
    const std::u16string key = in.Next();
    if (key == u"st") {
      auto field = std::make_unique<TCitateStyleStaticField>();
      field->field = key;
      ReadFlags(in.Next(), field->fbold, field->fitalic, field->funderline);
      field->text = in.Next();
      list.Add(std::move(field));
      continue;
    }
    if (!IsDataKey(key) && !IsDateKey(key)) {
      // Only this field is lost; the fields after it are still read.
      in.SkipToField();
      continue;
    }
    std::unique_ptr<TCitateStyleField> field;
    // The type has to be settled at creation, because ReadSubParts takes a "date" part only for a
    // date field.
    if (IsDateKey(key))
      field = std::make_unique<TCitateStyleDateField>();
    else
      field = std::make_unique<TCitateStyleField>();
    field->field = key;
    ReadFlags(in.Next(), field->fbold, field->fitalic, field->funderline);
    ReadSubParts(in, *field);
    list.Add(std::move(field));
  }
  return true;
}

std::u16string TStylesList::FieldsToText(const TCitateStyleFieldsList& list) {
  // An empty list gives an empty text, not a lone separator.
  if (list.count() == 0) return {};
  TStyleTextWriter out;
  for (int32_t i = 0; i < list.count(); ++i) WriteField(out, list[i]);
  return out.text();
}

void TStylesList::GetStyleNames(TJSONData& out) const {
  TJSONData* array = out.NewArray(u"styles");
  for (const auto& style : styles_) {
    auto entry = std::make_unique<TJSONData>(jsObject);
    entry->AddInteger(u"id", style->id);
    entry->AddWideStr(u"name", style->name);
    array->AddObject(u"", std::move(entry));
  }
}

void TStylesList::GetStyles(TJSONData& out) const {
  TJSONData* array = out.NewArray(u"styles");
  for (const auto& style : styles_) array->AddObject(u"", style->ToJSON());
  TJSONData* defaults = out.NewObject(u"stylesDefaults");
  // The forms of id 0 are the ones every style without a built-in form has as its default.
  defaults->AddArray(u"defHomePage", DefaultForm(0, false).ToJSON());
  defaults->AddArray(u"defOnline", DefaultForm(0, true).ToJSON());
}

bool TStylesList::ChangeStyles(const TJSONData& in) {
  const TJSONData* array = in.GetObject(u"styles");
  // Without an array nothing has been touched yet, so the list stays as it was.
  if (!array || array->DataType() != jsArray) return false;
  std::vector<std::unique_ptr<TCitateStyleDefinition>> changed;
  std::set<int32_t> used;
  // Holds the ids of the old list, including styles this call drops, so a new style doesn't take
  // over the id of one just removed. With 1001 in the old list, the first new style gets 1002.
  for (const auto& style : styles_) used.insert(style->id);
  std::set<int32_t> placed;
  int32_t next_free = kFirstUserStyleId;
  for (int32_t i = 0; i < array->count(); ++i) {
    const TJSONData* element = array->GetObject(i);
    if (!element || element->DataType() != jsObject) continue;
    auto style = std::make_unique<TCitateStyleDefinition>();
    style->FromJSON(*element);
    // A new style (id 0) and a repeated id both get a fresh id, so that no
    // two styles of the file share one and none is lost when it is read.
    if (style->id == 0 || placed.count(style->id)) {
      while (used.count(next_free) || placed.count(next_free)) ++next_free;
      style->id = next_free;
    }
    placed.insert(style->id);
    changed.push_back(std::move(style));
  }
  for (int32_t id = 1; id <= kBuiltInCount; ++id) {
    // Built-in styles can't be removed: one left out of the request is added at the end, with its
    // present forms if it is in the list. User styles left out are dropped.
    if (placed.count(id)) continue;
    // Styles moved out in an earlier round leave null entries behind, so each entry is tested
    // before its id is read.
    auto kept = std::find_if(styles_.begin(), styles_.end(),
                             [id](const auto& style) { return style && style->id == id; });
    if (kept != styles_.end())
      changed.push_back(std::move(*kept));
    else
      changed.push_back(NewBuiltInStyle(id));
  }
  // From here on the old list is gone, and a failed save can only be undone by reading the file
  // again.
  styles_ = std::move(changed);
  if (SaveStyles()) return true;
  // Not written: the list goes back to what is stored.
  LoadStyles();
  return false;
}

std::string TStylesList::GenCitRTF(const TItemMetaData& MetaData, const TItemCitation& citation,
                                   int32_t id) const {
  const TCitateStyleDefinition* style = FindStyle(id);
  // An unknown id gives an empty citation.
  if (!style) return {};
  // Only the online title type selects the online form; every other type uses the ordinary one.
  return CitationRTF(citation.TitleType == cstOnline ? style->curOnline : style->curHomePage,
                     MetaData, citation);
}

std::u16string TStylesList::GenCitHTML(const TItemMetaData& MetaData, const TItemCitation& citation,
                                       int32_t id) const {
  const TCitateStyleDefinition* style = FindStyle(id);
  if (!style) return {};
  // The form is chosen as in GenCitRTF. Both must stay alike, or the RTF and HTML versions of one
  // citation would differ.
  return CitationHTML(citation.TitleType == cstOnline ? style->curOnline : style->curHomePage,
                      MetaData, citation);
}

}  // namespace sorvane

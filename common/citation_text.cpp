/*
 * Builds the text of a citation from a style's field list, as RTF bytes or as HTML in UTF-16.
 * CitationRTF and CitationHTML run the same templates, and a form type supplies the escaping and
 * the style wrapping. For each field a raw value is fetched, escaped and wrapped, given its before
 * and after texts, and appended to the output. That output is also the shared state: while it is
 * empty, the citation counts as not yet begun and leading blanks go. The date functions cut dates
 * into parts by option numbers and serve both the fields and callers outside.
 */
#include "common/citation_text.h"

#include <string_view>

#include "common/citation_fields.h"
#include "common/html_helpers.h"
#include "common/interface_language.h"
#include "common/item_data.h"
#include "common/server_state.h"
#include "common/string_functions.h"

namespace sorvane {

namespace {

// Characters of value 32 and below at both ends go.
template <typename Char>
std::basic_string<Char> TrimControls(std::basic_string_view<Char> text) {
  // A negative char converts to a huge unsigned value, so bytes from 0x80 up count as text and
  // stay.
  size_t start = 0, end = text.size();
  while (start < end && static_cast<uint32_t>(text[start]) <= 32) ++start;
  while (end > start && static_cast<uint32_t>(text[end - 1]) <= 32) --end;
  // A text of blanks alone ends with start equal to end and gives an empty string.
  return std::basic_string<Char>(text.substr(start, end - start));
}

// Only the left end is cut: a blank at the right may part this text from the next field.
std::u16string TrimLeftControls(std::u16string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] <= u' ') ++start;
  return std::u16string(text.substr(start));
}

// Style texts keep a backslash doubled; the citation shows it once.
std::u16string UnescapeBackslashes(std::u16string_view text) {
  return ReplaceAll(text, u"\\\\", u"\\");
}

// The width is a minimum: 7 with width 2 gives "07", while 2024 with width 2 stays "2024".
std::u16string NumberText(int value, size_t width) {
  std::u16string digits;
  for (char ch : std::to_string(value)) digits += static_cast<char16_t>(ch);
  if (digits.size() < width) digits.insert(0, width - digits.size(), u'0');
  return digits;
}

// The number of a text of digits; -1 when it is empty or holds anything else.
int DigitsValue(std::u16string_view text) {
  // Nine digits are the most that surely fit: 999999999 is below the limit of a 32-bit int, so the
  // sum below can't overflow.
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char16_t ch : text) {
    if (ch < u'0' || ch > u'9') return -1;
    // For "42" the value goes from 0 to 4, then to 4 * 10 + 2 = 42.
    value = value * 10 + (ch - u'0');
  }
  return value;
}

std::u16string MonthName(int32_t first_id, int month) {
  // The twelve names have consecutive ids, so March is first_id + 2. A month outside 1 to 12 must
  // stop here, or an id beyond the run would be looked up.
  if (month < 1 || month > 12) return {};
  std::u16string name = InterfaceString(first_id + month - 1);
  // The English name stands in when the interface language has no text for the month.
  return name.empty() ? EnglishString(first_id + month - 1) : name;
}

std::u16string DayOption(int32_t option, int day) {
  if (option == 1) return NumberText(day, 1);
  if (option == 2) return NumberText(day, 2);
  return {};
}

std::u16string MonthOption(int32_t option, int month) {
  switch (option) {
    case 1:
      return MonthName(iLongMonthJan, month);
    case 2:
      return MonthName(iShortMonthJan, month);
    case 3:
      return NumberText(month, 1);
    case 4:
      return NumberText(month, 2);
    default:
      return {};
  }
}

std::u16string YearOption(int32_t option, int year) {
  // Padding to four digits comes first, so cutting off the last two can't run short: 2024 gives
  // "24", and 5 becomes "0005" and then "05".
  std::u16string four = NumberText(year, 4);
  if (option == 1) return four.substr(four.size() - 2);
  if (option == 2) return four;
  return {};
}

// The trimmed part of a packed date as a number; -1 when blank.
int PackedPart(std::u16string_view date_text, size_t pos, size_t len) {
  // The length is checked before the cut because substr throws when the position lies past the
  // end.
  if (date_text.size() < pos + len) return -1;
  // In "2024  15" the month part trims to nothing and gives -1. A part "00" is not blank: it gives
  // the number 0.
  return DigitsValue(TrimControls(date_text.substr(pos, len)));
}

// The time of day is decoded too but dropped. On false the callers show an empty text and don't
// use the numbers.
bool DecodeDay(TDateTime date, int& year, int& month, int& day) {
  int hour = 0, minute = 0, second = 0, msec = 0;
  return DecodeDateTime(date, year, month, day, hour, minute, second, msec);
}

// The part at position (1 to 3): the month at mn, the year at yn, else the day.
enum class TDatePart { Day, Month, Year };
// With mn = 2 and yn = 3 the order is day, month, year. The month is tested first, so it wins if
// both fields hold the same position.
TDatePart PartAt(const TCitateStyleDateField& field, int32_t position) {
  if (field.mn == position) return TDatePart::Month;
  if (field.yn == position) return TDatePart::Year;
  return TDatePart::Day;
}

std::u16string PostingPart(const TCitateStyleDateField& field, TDatePart part,
                           std::u16string_view packed) {
  switch (part) {
    case TDatePart::Day:
      return CitDayFromText(field.day, packed);
    case TDatePart::Month:
      return CitMonthFromText(field.month, packed);
    default:
      return CitYearFromText(field.year, packed);
  }
}

std::u16string AccessPart(const TCitateStyleDateField& field, TDatePart part, TDateTime date) {
  switch (part) {
    case TDatePart::Day:
      return CitDayText(field.day, date);
    case TDatePart::Month:
      return CitMonthText(field.month, date);
    default:
      return CitYearText(field.year, date);
  }
}

// A separator stands only between parts that are there.
std::u16string PostingDateValue(const TCitateStyleDateField& field, const TItemCitation& citation) {
  // The parts are cut at fixed positions, so the date goes through NormalizeDateText first.
  const std::u16string packed = NormalizeDateText(citation.PostingDate);
  std::u16string text = PostingPart(field, PartAt(field, 1), packed);
  const std::u16string second = PostingPart(field, PartAt(field, 2), packed);
  if (!text.empty() && !second.empty()) text += UnescapeBackslashes(field.sp1);
  text += second;
  const std::u16string third = PostingPart(field, PartAt(field, 3), packed);
  // Here text holds whatever the first two parts gave. With a day "15", no month and the year
  // "2024", sp1 is left out and sp2 stands between "15" and "2024".
  if (!text.empty() && !third.empty()) text += UnescapeBackslashes(field.sp2);
  return text + third;
}

// Of the metadata only the date is read; FormatDateValue relies on this when it passes an
// otherwise default object.
std::u16string AccessDateValue(const TCitateStyleDateField& field, const TItemMetaData& meta) {
  return AccessPart(field, PartAt(field, 1), meta.date) + UnescapeBackslashes(field.sp1) +
         AccessPart(field, PartAt(field, 2), meta.date) + UnescapeBackslashes(field.sp2) +
         AccessPart(field, PartAt(field, 3), meta.date);
}

// Keys must match exactly. An unknown key gives an empty value, and AppendField then drops the
// whole field.
std::u16string DataValue(std::u16string_view key, const TItemMetaData& meta,
                         const TItemCitation& citation) {
  if (key == u"title") return meta.title;
  if (key == u"url") return meta.url;
  if (key == u"f1") return citation.Author;
  if (key == u"f4") return citation.BookTitle;
  if (key == u"f5") return citation.Editor;
  if (key == u"f6") return citation.Translator;
  if (key == u"f8") return citation.NameOfTheForum;
  if (key == u"f9") return citation.CityPublished;
  if (key == u"f11") return citation.Publisher;
  if (key == u"c1") return citation.Custom1;
  if (key == u"c2") return citation.Custom2;
  if (key == u"c3") return citation.Custom3;
  return {};
}

// A value lists several names when it holds ";" or at least two ",".
bool IsSeveralNames(std::u16string_view value) {
  // One semicolon is enough, but a single comma is not: "Smith, John" is one name, "Smith, Jones,
  // Brown" are several.
  if (value.find(u';') != value.npos) return true;
  size_t commas = 0;
  for (char16_t ch : value) commas += ch == u',';
  return commas >= 2;
}

// The RTF form: every character escaped, groups for the type styles.
struct TRtfForm {
  using Text = std::string;
  static constexpr bool kIsHtml = false;
  static Text Escape(std::u16string_view text) { return WideToRtf(text); }
  // Expects text that is already escaped, since escaping afterwards would also change the braces
  // and control words added here. Bold is the innermost group, and each closing brace ends its
  // style.
  static Text Wrap(Text text, bool bold, bool italic, bool underline) {
    if (bold) text = "{\\b " + text + "}";
    if (italic) text = "{\\i " + text + "}";
    if (underline) text = "{\\ul " + text + "}";
    return text;
  }
};

// The HTML form: quoted text, tags for the type styles.
struct THtmlForm {
  using Text = std::u16string;
  static constexpr bool kIsHtml = true;
  static Text Escape(std::u16string_view text) { return HTMLQuote(text); }
  // Like the RTF form, this takes escaped text; quoting it after wrapping would turn the tags into
  // visible characters.
  static Text Wrap(Text text, bool bold, bool italic, bool underline) {
    if (bold) text = u"<b>" + text + u"</b>";
    if (italic) text = u"<i>" + text + u"</i>";
    if (underline) text = u"<u>" + text + u"</u>";
    return text;
  }
};

// The raw value of one field; fixed texts lose their leading blanks at the
// start of the citation.
template <typename Form>
std::u16string FieldValue(const TCitateStyleStaticField& field, const TItemMetaData& meta,
                          const TItemCitation& citation, bool at_start) {
  // The casts to the derived field classes here and in AppendField are unchecked, so FieldType
  // must agree with the real class of the object.
  switch (field.FieldType()) {
    case cftDate: {
      const auto& date = static_cast<const TCitateStyleDateField&>(field);
      std::u16string value;
      // "pd" reads the posting date of the citation and "ad" the date of the metadata. A date
      // field with another key keeps an empty value and so vanishes.
      if (field.field == u"pd") value = PostingDateValue(date, citation);
      if (field.field == u"ad") value = AccessDateValue(date, meta);
      if (Form::kIsHtml) value = ReplaceAll(value, u" ", u"&nbsp;");
      return value;
    }
    case cftField:
      // Item data is not a style text, so its backslashes are not halved.
      return DataValue(field.field, meta, citation);
    default:
      return UnescapeBackslashes(at_start ? TrimLeftControls(field.text) : field.text);
  }
}

template <typename Form>
typename Form::Text StyledText(std::u16string_view text, bool bold, bool italic, bool underline) {
  // The doubled backslashes must go before the escape: afterwards, backslashes written by the RTF
  // form itself could be taken for doubled ones.
  return Form::Wrap(Form::Escape(UnescapeBackslashes(text)), bold, italic, underline);
}

// Appends one field: nothing when its value is empty.
template <typename Form>
void AppendField(const TCitateStyleStaticField& field, const TItemMetaData& meta,
                 const TItemCitation& citation, typename Form::Text& out) {
  // The start lasts until some field has put text out: leading fields with empty values don't end
  // it.
  const std::u16string value = FieldValue<Form>(field, meta, citation, out.empty());
  // Leaving here also drops the texts before and after, so a missing editor leaves no stray "ed."
  // behind.
  if (value.empty()) return;
  typename Form::Text text =
      Form::Wrap(Form::Escape(value), field.fbold, field.fitalic, field.funderline);
  if (field.FieldType() != cftStatic) {
    const auto& data = static_cast<const TCitateStyleField&>(field);
    const bool several = IsSeveralNames(value);
    // The texts for several names are used only when the style has them; otherwise the ones for a
    // single name serve both cases.
    std::u16string before = several && !data.befs.empty() ? data.befs : data.bef;
    // The trim in CitationText sees only the finished text and can't reach a blank inside a style
    // group, so it has to go here.
    if (!Form::kIsHtml && out.empty()) before = TrimLeftControls(before);
    if (!before.empty())
      text = StyledText<Form>(before, data.bbold, data.bitalic, data.bunderline) + text;
    std::u16string after = several && !data.afts.empty() ? data.afts : data.aft;
    // The value is known not to be empty here, so it has a last character.
    const char16_t last = value.back();
    // Avoids doubled end marks: after "What now?" the text ". " shrinks to a blank. Just one full
    // stop is removed.
    if (!after.empty() && after[0] == u'.' && (last == u'!' || last == u'.' || last == u'?'))
      after.erase(0, 1);
    if (!after.empty()) text += StyledText<Form>(after, data.abold, data.aitalic, data.aunderline);
  }
  out += text;
}

template <typename Form>
typename Form::Text CitationText(const TCitateStyleFieldsList& fields, const TItemMetaData& meta,
                                 const TItemCitation& citation) {
  typename Form::Text out;
  for (int32_t i = 0; i < fields.count(); ++i) AppendField<Form>(fields[i], meta, citation, out);
  // Takes off blanks that the outermost fields left at the ends. The character type is named
  // because it can't be deduced from a string.
  return TrimControls<typename Form::Text::value_type>(out);
}

}  // namespace

std::u16string CitDayText(int32_t option, TDateTime date) {
  int year = 0, month = 0, day = 0;
  return DecodeDay(date, year, month, day) ? DayOption(option, day) : std::u16string();
}

std::u16string CitMonthText(int32_t option, TDateTime date) {
  int year = 0, month = 0, day = 0;
  return DecodeDay(date, year, month, day) ? MonthOption(option, month) : std::u16string();
}

std::u16string CitYearText(int32_t option, TDateTime date) {
  int year = 0, month = 0, day = 0;
  return DecodeDay(date, year, month, day) ? YearOption(option, year) : std::u16string();
}

std::u16string CitDayFromText(int32_t option, std::u16string_view date_text) {
  // In "20240315" the day is at position 6, the month at 4 and the year at 0: "15", "03" and
  // "2024".
  const int day = PackedPart(date_text, 6, 2);
  return day < 0 ? std::u16string() : DayOption(option, day);
}

std::u16string CitMonthFromText(int32_t option, std::u16string_view date_text) {
  const int month = PackedPart(date_text, 4, 2);
  return month < 0 ? std::u16string() : MonthOption(option, month);
}

std::u16string CitYearFromText(int32_t option, std::u16string_view date_text) {
  const int year = PackedPart(date_text, 0, 4);
  return year < 0 ? std::u16string() : YearOption(option, year);
}

std::u16string FormatDateValue(const TCitateStyleDateField& field, TDateTime date) {
  TItemMetaData meta;
  meta.date = date;
  return AccessDateValue(field, meta);
}

// Uses the same path as a real "pd" field, with a citation that holds nothing but the date, so
// both give the same text.
std::u16string FormatTextDate(const TCitateStyleDateField& field, std::u16string_view packed) {
  TItemCitation citation;
  citation.PostingDate = std::u16string(packed);
  return PostingDateValue(field, citation);
}

std::u16string EscapeStyleText(std::u16string_view text) {
  // The reverse of UnescapeStyleText: one backslash becomes two here and one again there.
  return ReplaceAll(text, u"\\", u"\\\\");
}

std::u16string UnescapeStyleText(std::u16string_view text) {
  return UnescapeBackslashes(text);
}

std::string CitationRTF(const TCitateStyleFieldsList& fields, const TItemMetaData& MetaData,
                        const TItemCitation& citation) {
  // The brace opened here is closed by the last one of the tail. The size counts half points, so
  // 16 means 8 points.
  return "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\fs16 " +
         CitationText<TRtfForm>(fields, MetaData, citation) + "\\line{\\par }}";
}

std::u16string CitationHTML(const TCitateStyleFieldsList& fields, const TItemMetaData& MetaData,
                            const TItemCitation& citation) {
  return CitationText<THtmlForm>(fields, MetaData, citation);
}

}  // namespace sorvane

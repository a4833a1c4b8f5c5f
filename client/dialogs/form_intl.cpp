/*
 * Picks the lines of a language file that concern one form and turns them into an ordered list of
 * texts to apply. FormIntlOps walks the lines once, remembering whether the current section
 * belongs to the form; the small functions after it work out item numbers, captions, hints and
 * font sizes.
 */
#include "client/dialogs/form_intl.h"

#include "common/string_functions.h"

namespace sorvane::client {
namespace {

// Strips everything up to U+0020, so tabs and line ends go as well as blanks. The result is a view
// into the caller's text and must not outlive it.
std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  return text;
}

// substr shortens itself to the text's length, so a text shorter than the prefix compares unequal.
bool StartsWithText(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// A form name that is empty or begins with "_" leaves an empty name, which matches no section.
bool IntlSectionBelongs(std::u16string_view form_name, std::u16string_view section) {
  const size_t underscore = form_name.find(u'_');
  const std::u16string_view name =
      underscore == std::u16string_view::npos ? form_name : form_name.substr(0, underscore);
  return !name.empty() && name == section;
}

std::vector<TIntlOp> FormIntlOps(const std::vector<std::u16string>& lines,
                                 std::u16string_view form_name) {
  std::vector<TIntlOp> ops;
  bool current = false;
  bool skip_next = false;
  for (const std::u16string& raw : lines) {
    // Checked before trimming, so the line after an "[Intl File" header is dropped whatever it
    // holds, even when blank or a section header.
    if (skip_next) {
      skip_next = false;
      continue;
    }
    const std::u16string_view line = Trim(raw);
    if (line.empty() || line[0] == u';' || line[0] == u'#' || StartsWithText(line, u"---"))
      continue;
    // Has to come before the general "[" test, which would take this header for a section and
    // change current.
    if (StartsWithText(line, u"[Intl File")) {
      skip_next = true;
      continue;
    }
    if (line[0] == u'[') {
      // Set anew at each header, so a form's section may occur several times and all its lines are
      // collected in file order.
      current = IntlSectionBelongs(form_name, GetBracketText(line));
      continue;
    }
    if (!current) continue;
    TIntlLine parts = SplitIntlLine(line);
    if (parts.Component.empty()) continue;
    if (parts.Property.empty()) {
      // Only the form's own caption goes without a component.
      if (parts.Component == u"Caption") ops.push_back({u"", u"Caption", parts.Value});
      continue;
    }
    ops.push_back({parts.Component, parts.Property, parts.Value});
  }
  return ops;
}

// The limit of 6 characters keeps the value at 999999 or less, so it cannot overflow. "12" gives 1
// * 10 + 2 = 12; a sign or a blank gives -1.
int32_t IntlItemNumber(std::u16string_view property) {
  if (property.empty() || property.size() > 6) return -1;
  int32_t value = 0;
  for (char16_t ch : property) {
    if (ch < u'0' || ch > u'9') return -1;
    value = value * 10 + (ch - u'0');
  }
  return value;
}

std::u16string IntlPageCaption(std::u16string_view value) {
  return u" " + std::u16string(Trim(value)) + u" ";
}

// "&Open..." becomes "Open".
std::u16string IntlBarItemHint(std::u16string_view caption) {
  return ReplaceAll(ReplaceAll(caption, u"...", u""), u"&", u"");
}

// With a configured size of 10, a font of 8 becomes 10 and one of 9 stays 9.
int32_t IntlFontSize(int32_t font_size, const TInterfaceFont& font) {
  return font.Size > 0 && font_size == 8 ? font.Size : font_size;
}

}  // namespace sorvane::client

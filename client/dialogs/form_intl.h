// What a language file says about one form: the lines of its sections, in
// order, as (component, property, value). A section belongs to a form when
// the form's name, cut before its first "_", equals the section's name, so
// one section serves every copy of a form (OptionsDlg_2) and no form whose
// name only begins the same (OptionsDlgX). The window side (form_localizer)
// applies them by objectName.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/interface_language.h"

namespace sorvane::client {

struct TIntlOp {
  std::u16string Component;  // empty with Property "Caption": the form's own caption
  std::u16string Property;   // "Caption", "Hint", "Filter" or an item number
  std::u16string Value;
};

bool IntlSectionBelongs(std::u16string_view form_name, std::u16string_view section);
// The ops of the form's sections in the lines of a language file.
std::vector<TIntlOp> FormIntlOps(const std::vector<std::u16string>& lines,
                                 std::u16string_view form_name);
// The item number of a property ("2"); -1 when it is no number.
int32_t IntlItemNumber(std::u16string_view property);

// A page's caption: the value trimmed, one blank on each side.
std::u16string IntlPageCaption(std::u16string_view value);
// A bar item's hint from its caption: every "&" and every "..." removed.
std::u16string IntlBarItemHint(std::u16string_view caption);

// A localized font's size: the configured size for a font of exactly 8
// points, the font's own otherwise (and always when none is configured).
int32_t IntlFontSize(int32_t font_size, const TInterfaceFont& font);

}  // namespace sorvane::client

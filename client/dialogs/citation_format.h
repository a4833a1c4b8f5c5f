// The citation of an item in a style's field list: the very text the server
// answers for a stored style, built by the same shared code, so the panel,
// the style editor's preview and the server never differ.
#pragma once

#include <string>

#include "common/citation_fields.h"
#include "common/citation_text.h"
#include "common/item_data.h"

namespace sorvane::client {

// The citation as an RTF document; every value stays text.
std::string FormatCitationRtf(const TItemMetaData& MetaData, const TItemCitation& Citation,
                              const TCitateStyleFieldsList& Fields);
// The same citation as an HTML fragment, for the Qt text views.
std::u16string FormatCitationHtml(const TItemMetaData& MetaData, const TItemCitation& Citation,
                                  const TCitateStyleFieldsList& Fields);

using sorvane::EscapeStyleText;
using sorvane::FormatDateValue;
using sorvane::FormatTextDate;
using sorvane::UnescapeStyleText;

}  // namespace sorvane::client

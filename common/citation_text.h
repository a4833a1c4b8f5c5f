// Citation text: what a style's field list makes of one item's metadata and
// citation data, as RTF for the citation panel and word processors, or as
// HTML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_helpers.h"

namespace sorvane {

class TCitateStyleFieldsList;
class TCitateStyleDateField;
class TItemMetaData;
class TItemCitation;

// The parts of a date value by their options (day 1 "d", 2 "dd"; month
// 1 full name, 2 short name, 3 "m", 4 "mm"; year 1 "yy", 2 "yyyy"); any
// other option gives an empty text.
std::u16string CitDayText(int32_t option, TDateTime date);
std::u16string CitMonthText(int32_t option, TDateTime date);
std::u16string CitYearText(int32_t option, TDateTime date);
// The same from a packed eight-character date "YYYYMMDD" whose parts may be
// blank; a blank part gives an empty text.
std::u16string CitDayFromText(int32_t option, std::u16string_view date_text);
std::u16string CitMonthFromText(int32_t option, std::u16string_view date_text);
std::u16string CitYearFromText(int32_t option, std::u16string_view date_text);

// The date of an "ad" field: its three parts with both separators always
// between them.
std::u16string FormatDateValue(const TCitateStyleDateField& field, TDateTime date);
// The date of a "pd" field from a packed date: a separator stands only
// between parts that are there.
std::u16string FormatTextDate(const TCitateStyleDateField& field, std::u16string_view packed);

// A style keeps its texts with every backslash doubled.
std::u16string EscapeStyleText(std::u16string_view text);
std::u16string UnescapeStyleText(std::u16string_view text);

// The whole RTF document of a citation.
std::string CitationRTF(const TCitateStyleFieldsList& fields, const TItemMetaData& MetaData,
                        const TItemCitation& citation);
// The HTML fragment of a citation.
std::u16string CitationHTML(const TCitateStyleFieldsList& fields, const TItemMetaData& MetaData,
                            const TItemCitation& citation);

}  // namespace sorvane

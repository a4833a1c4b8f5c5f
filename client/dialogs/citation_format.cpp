/*
 * Passes an item's metadata and citation to the shared CitationRTF and CitationHTML, which take
 * the field list first, and returns their text unchanged.
 */
#include "client/dialogs/citation_format.h"

namespace sorvane::client {

std::string FormatCitationRtf(const TItemMetaData& MetaData, const TItemCitation& Citation,
                              const TCitateStyleFieldsList& Fields) {
  return CitationRTF(Fields, MetaData, Citation);
}

std::u16string FormatCitationHtml(const TItemMetaData& MetaData, const TItemCitation& Citation,
                                  const TCitateStyleFieldsList& Fields) {
  return CitationHTML(Fields, MetaData, Citation);
}

}  // namespace sorvane::client

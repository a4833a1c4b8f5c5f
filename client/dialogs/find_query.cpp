/*
 * Turns the state of the find dialog into decisions and into the JSON object sent to the server,
 * without touching a window. FindEnabled judges the options, FindQuery writes them out, and the
 * remaining functions map folders to a search scope and list entries to mark numbers.
 */
#include "client/dialogs/find_query.h"

#include "client/core/client_model.h"

namespace sorvane::client {

// An icon mark alone is enough to search by, so neither words nor a place is required with it.
bool FindEnabled(const TFindOptions& o) {
  if (o.OnlyIcon) return true;
  return !o.KeyWords.empty() && (o.InContent || o.InURLs || o.InCaptions || o.InComments);
}

std::unique_ptr<TJSONData> FindQuery(const TFindOptions& o) {
  auto query = std::make_unique<TJSONData>();
  TJSONData* flags = query->NewObject(u"flags");
  flags->AddBoolean(u"allKeys", o.AllKeys);
  flags->AddBoolean(u"caseSens", o.CaseSens);
  flags->AddBoolean(u"wholeWords", o.WholeWords);
  flags->AddBoolean(u"inContent", o.InContent);
  flags->AddBoolean(u"inURLs", o.InURLs);
  flags->AddBoolean(u"inCaptions", o.InCaptions);
  flags->AddBoolean(u"inComments", o.InComments);
  // The tick for HTML tags may remain set while page contents are off, so it is combined with
  // InContent here.
  flags->AddBoolean(u"inHTML", o.InContent && o.InHTML);
  query->AddWideStr(u"keyWords", o.KeyWords);
  // Folder, mark and dates are left out when unset; a missing catId therefore means all folders.
  if (o.CatId != 0) query->AddInteger(u"catId", o.CatId);
  if (o.OnlyIcon) query->AddInteger(u"iconMark", o.IconMark);
  if (o.DateFrom) query->AddDate(u"dateFrom", *o.DateFrom);
  if (o.DateTo) query->AddDate(u"dateTo", *o.DateTo);
  return query;
}

TFindScope FindScopeOf(TCat* cat) {
  if (!cat || cat->id == kRootCatId) return {nullptr, true};
  if (cat->id == kFindCatId) return {};
  return {cat, false};
}

int32_t MarkOfEntry(int32_t entry) {
  return entry < 0 || entry >= kFindMarkEntries ? 1 : entry + 1;
}

int32_t EntryOfMark(int32_t mark) {
  return mark < 1 || mark > kFindMarkEntries ? 0 : mark - 1;
}

}  // namespace sorvane::client

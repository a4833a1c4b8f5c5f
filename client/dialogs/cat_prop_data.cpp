/*
 * Works out what the folder properties dialog allows, shows and sends, as plain functions that
 * keep no state.
 */
#include "client/dialogs/cat_prop_data.h"

#include "client/core/browser_helpers.h"
#include "client/dialogs/folder_tests.h"
#include "client/dialogs/interface_text.h"
#include "client/dialogs/shared_helpers.h"
#include "common/string_functions.h"

namespace sorvane::client {
TCatPropRights CatPropRights(const TCat* cat) {
  return {IsTopOrAutoCat(cat), !IsNotSpecialCat(cat)};
}

std::u16string CatSizeText(int64_t size) {
  const std::u16string grouped = FormatThousands(size) + u" " + InterfaceText(178);
  // 1024 still gets the plain form; 1025 is the first size shown in units as well.
  if (size < 1025) return grouped;
  return SizeToText(size) + u" (" + grouped + u")";
}

std::u16string CatContainsText(int32_t pages, int32_t folders) {
  std::u16string text = InterfaceText(418);
  const size_t first = text.find(u"%s");
  if (first != std::u16string::npos) text.replace(first, 2, FormatThousands(pages));
  // The search starts over, but the first "%s" is already replaced, so it finds the second: 12 and
  // 3 give "12 Pages, 3 Folders".
  const size_t second = text.find(u"%s");
  if (second != std::u16string::npos) text.replace(second, 2, FormatThousands(folders));
  return text;
}

std::vector<TCatChange> CatChanges(const TCatPropRights& rights, std::u16string_view OrgTitle,
                                   std::u16string_view OrgComment, const TCatPropEdits& edits) {
  std::vector<TCatChange> changes;
  if (!rights.TitleReadOnly) {
    const std::u16string title = LineBreaksToSpaces(edits.title);
    if (title != OrgTitle) changes.push_back({TCatChange::Title, title});
  }
  if (!rights.IconAndCommentReadOnly) {
    // A removal wins over a new icon. An icon that could not be encoded is skipped, because an
    // empty value would be sent as a removal.
    if (edits.DeleteIcon)
      changes.push_back({TCatChange::Icon, u""});
    else if (edits.NewIcon && !edits.IconDataUrl.empty())
      changes.push_back({TCatChange::Icon, edits.IconDataUrl});
    if (edits.comment != OrgComment) changes.push_back({TCatChange::Comment, edits.comment});
  }
  return changes;
}

}  // namespace sorvane::client

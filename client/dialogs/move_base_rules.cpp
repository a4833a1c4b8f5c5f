/*
 * Settles three questions for a base move by comparing and building folder strings, without
 * touching the disk. Folders are given a trailing slash before they are compared, so a prefix
 * match ends at a whole folder name.
 */
#include "client/dialogs/move_base_rules.h"

#include "common/file_functions.h"
#include "common/interface_language.h"
#include "common/string_functions.h"

namespace sorvane::client {

bool MoveBasePathPossible(std::u16string_view typed, std::u16string_view BaseRootNow) {
  const std::u16string_view trimmed = TrimView(typed);
  // The length is taken after trimming, so blanks around a short entry do not help it through.
  if (trimmed.size() < 3) return false;
  const std::u16string path = WithTrailingSlash(NormalizeFolderPath(trimmed));
  const std::u16string root = WithTrailingSlash(BaseRootNow);
  // With root "/data/base/", "/data/base/sub/" is refused, while "/data/base/" passes on the size
  // test and "/data/base2/" on the prefix test.
  return root.empty() || path.size() <= root.size() || !StartsWith(path, root);
}

std::u16string ProposeBaseFolder(std::u16string_view picked) {
  const std::u16string folder = WithTrailingSlash(picked);
  // The slash is cut off so that FileNameOf sees the last folder's name: "/home/Sorvane/" is
  // returned as it is, "/home/docs/" becomes "/home/docs/sorvane/".
  std::u16string own = folder.substr(0, folder.size() - 1);
  own = FileNameOf(own);
  if (AsciiLower(own) == u"sorvane") return folder;
  return folder + u"sorvane/";
}

std::u16string MoveBaseResultText(int32_t res) {
  switch (res) {
    case mbrOk:
      return u"";
    case mbrFolder:
      return InterfaceString(ierMoveBase1);
    case mbrPath:
      return InterfaceString(ierLongPath);
    case mbrSize:
      return InterfaceString(ierMoveBase3);
    case mbrBusy:
      return InterfaceString(iCollectionBusy);
    case mbrNone:
      return InterfaceString(ierOpenBase);
    case mbrExists: {
      // The first sentence of the question asked about such a folder.
      const std::u16string question = InterfaceString(iMoveBase);
      const size_t end = question.find(u". ");
      // end + 1 keeps the full stop and drops the space after it.
      return end == std::u16string::npos ? question : question.substr(0, end + 1);
    }
    default:
      return InterfaceString(ierMoveBase2);
  }
}

std::u16string MoveBaseResultText(int32_t res, std::u16string_view target,
                                  std::u16string_view BaseRoot) {
  const std::u16string to = WithTrailingSlash(target);
  const std::u16string from = WithTrailingSlash(BaseRoot);
  if (res == mbrPath && !to.empty() && !from.empty() &&
      (StartsWith(from, to) || StartsWith(to, from)))
    return InterfaceString(ierMoveBase2);
  return MoveBaseResultText(res);
}

}  // namespace sorvane::client

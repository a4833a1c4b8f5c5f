/*
 * Shapes folder paths and status texts using only callbacks for measuring and for asking whether a
 * folder exists, so it needs no window or disk access of its own.
 */
#include "client/dialogs/folder_status.h"

#include <vector>

namespace sorvane::client {

// "/a/b" becomes "/a/b/" when is_folder accepts it. An empty path is returned as it is, without
// asking is_folder.
std::u16string FolderSelection(std::u16string_view path,
                               const std::function<bool(std::u16string_view)>& is_folder) {
  std::u16string selection(path);
  if (!selection.empty() && selection.back() != u'/' && is_folder(selection)) selection += u'/';
  return selection;
}

std::u16string FitStatusText(std::u16string_view text, int32_t width,
                             const std::function<int32_t(const std::u16string&)>& measure,
                             const std::function<bool(std::u16string_view)>& is_folder) {
  std::u16string whole(text);
  if (whole.empty() || measure(whole) <= width) return whole;
  if (is_folder(whole)) {
    // Folder part and last name: "/a/b/c/" and "d".
    std::u16string trimmed = whole;
    while (trimmed.size() > 1 && trimmed.back() == u'/') trimmed.pop_back();
    // The trailing slashes are gone by now, so the last slash stands before the name: in
    // "/a/b/c/d" it is at 6 and the name is "d".
    const size_t slash = trimmed.rfind(u'/');
    if (slash != std::u16string::npos) {
      const std::u16string name = trimmed.substr(slash + 1);
      std::vector<std::u16string> folders;
      // Starts behind the leading "/", which the path is expected to have; "/a/b/c/d" gives the
      // folders a, b and c.
      size_t at = 1;
      while (at < slash) {
        const size_t next = trimmed.find(u'/', at);
        folders.push_back(trimmed.substr(at, next - at));
        at = next + 1;
      }
      for (size_t dropped = 1; dropped <= folders.size(); ++dropped) {
        std::u16string candidate = u"/.../";
        for (size_t i = dropped; i < folders.size(); ++i) candidate += folders[i] + u"/";
        candidate += name;
        if (measure(candidate) <= width) return candidate;
      }
      // Returned unmeasured as the last resort, so it may still be wider than the line.
      return u".../" + name;
    }
  }
  // The dots are measured along with the text. If each character counts 1 and the width is 6,
  // "abcdefgh" ends as "abc...".
  std::u16string cut = whole;
  while (!cut.empty()) {
    cut.pop_back();
    const std::u16string candidate = cut + u"...";
    if (measure(candidate) <= width) return candidate;
  }
  return u"...";
}

}  // namespace sorvane::client

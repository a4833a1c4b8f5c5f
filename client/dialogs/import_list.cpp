/*
 * Prepares the import of files: a file-dialog filter, a temporary list of the chosen paths, and
 * the argument string that carries the list's path.
 */
#include "client/dialogs/import_list.h"

#include <fstream>

#include "common/file_functions.h"
#include "common/string_functions.h"
#include "platform/spawn.h"

namespace sorvane::client {

std::u16string ImportFilter(std::u16string_view html, std::u16string_view images,
                            std::u16string_view all) {
  const size_t bar = html.find(u'|');
  // Keeps the description with its bar and replaces the pattern after it: "Pages|*.htm"
  // contributes "Pages|". The text needs that bar to separate the two.
  std::u16string filter(bar == std::u16string_view::npos ? html : html.substr(0, bar + 1));
  filter += u"*.htm;*.html;*.mht;*.?html|";
  filter += images;
  filter += u"|";
  filter += all;
  return filter;
}

std::u16string WriteImportList(const std::vector<std::u16string>& paths) {
  const std::u16string list = MakeTempFileName();
  if (list.empty()) return {};
  std::ofstream out(WideToUtf8(list), std::ios::binary | std::ios::trunc);
  for (const std::u16string& path : paths) out << WideToUtf8(path) << "\r\n";
  // Closing flushes, so a full disk shows up in the check below; the partial list is then deleted
  // and an empty name reports the failure. On success the file is left for the caller.
  out.close();
  if (!out) {
    ForceDeleteFile(list);
    return {};
  }
  return list;
}

std::u16string ImportLoaderParams(int32_t CatId, std::u16string_view ListPath) {
  return platform::JoinCommandLineArguments(
      {u"-dm", IntToStr(CatId), std::u16string(ListPath), u"1024", u"768", u"1"});
}

}  // namespace sorvane::client

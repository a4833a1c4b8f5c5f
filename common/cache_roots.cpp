/*
 * Builds the page cache's paths as text, without creating a folder: a registry value or else the
 * platform's folder gives the base, and the mode selects the subfolder.
 */
#include "common/cache_roots.h"

#include "common/registry.h"
#include "common/string_functions.h"
#include "platform/folders.h"

namespace sorvane {

namespace {
constexpr char16_t kPageCacheKey[] = u"SOFTWARE\\Varnholt\\qdapp";

std::u16string WithSlash(std::u16string folder) {
  // The empty test must come first, since back() needs a character.
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

std::u16string CacheBaseFolder() {
  std::u16string folder = RegReadStr(HKEY_CURRENT_USER, kPageCacheKey, u"TempDir", u"");
  if (folder.empty()) folder = Utf8ToWide(platform::CacheFolder());
  return WithSlash(folder);
}

std::u16string CacheRootFolder(TCacheRootMode mode) {
  // Any mode other than crSharedCache gets the AppCache folder.
  return CacheBaseFolder() +
         (mode == crSharedCache ? u"Varnholt/qdappcache/" : u"Varnholt/AppCache/");
}

}  // namespace sorvane

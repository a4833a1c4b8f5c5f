// Where the page cache lives: the protocol layer keeps its folders below
// these roots and the server's cleaner walks the same ones.
#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

enum TCacheRootMode : int32_t {
  crSharedCache = 1,      // "Varnholt/qdappcache/": one folder per cache user, "app.loc"
  crPerProcessCache = 2,  // "Varnholt/AppCache/": one folder per parent process, "Locks/"
};

// The page cache's base folder, ending in "/": the value "TempDir" of HKCU
// "SOFTWARE\Varnholt\qdapp" when set, else the user's cache folder.
std::u16string CacheBaseFolder();
// The base folder + "Varnholt/qdappcache/" or "Varnholt/AppCache/".
std::u16string CacheRootFolder(TCacheRootMode mode);

}  // namespace sorvane

// A folder whose path is so long that no file name fits inside it: every
// attempt to make a file there fails, for root too (file modes do not stop
// root). Header-only.
#pragma once

#include <limits.h>

#include <filesystem>
#include <string>

namespace sorvane::client::testing {

// Made below root; its path is a few characters short of PATH_MAX.
inline std::string MakeFolderTooDeepForFiles(const std::string& root) {
  std::string path = root;
  const std::string part(200, 'd');
  while (path.size() + 1 + part.size() < PATH_MAX - 8) path += "/" + part;
  path += "/" + std::string(PATH_MAX - 8 - path.size() - 1, 'e');
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace sorvane::client::testing

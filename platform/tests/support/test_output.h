// Where tests leave what is to be looked at after a run (screenshots, the
// browser's log): "<build>/test-output/<name>", made when missing. Nothing
// else a test writes goes outside its temporary home.
#pragma once

#include <string>

#include "platform/folders.h"

namespace sorvane::platform::testing {

inline std::string TestOutputFolder(const std::string& name) {
  const std::string folder = std::string(SORVANE_BINARY_DIR) + "/test-output/" + name;
  CreateFolderPath(folder, 0755);
  return folder;
}

}  // namespace sorvane::platform::testing

// Reading compiled help files back with independent readers: chmlib's
// enum_chmLib and test_chmLib, and 7-Zip.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/tests/support/child_process.h"

namespace sorvane::testing {

// What the command line printed, its errors included.
inline std::string RunTool(const std::string& command) {
  return platform::testing::RunChild({.argv = {"/bin/sh", "-c", command},
                                      .errors = platform::testing::TChildStream::Output})
      .output;
}

// The names enum_chmLib lists (its last column), with their section.
inline std::map<std::string, int> ChmlibListing(const std::string& path) {
  std::map<std::string, int> names;
  std::istringstream lines(RunTool("enum_chmLib '" + path + "'"));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    int section = -1;
    if (std::sscanf(line.c_str(), " %d", &section) == 1) names[line.substr(tab + 1)] = section;
  }
  return names;
}

// One file's bytes as chmlib reads them (test_chmLib writes it out).
inline std::string ChmlibFile(const std::string& path, const std::string& name,
                              const std::string& scratch) {
  RunTool("test_chmLib '" + path + "' '" + name + "' '" + scratch + "'");
  std::string bytes;
  if (FILE* file = fopen(scratch.c_str(), "rb")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, file)) bytes.append(buffer, n);
    fclose(file);
  }
  std::remove(scratch.c_str());
  return bytes;
}

// The file names 7-Zip lists ("Path = " lines of its technical listing),
// with a leading "/" as chmlib names them.
inline std::set<std::string> SevenZipListing(const std::string& path) {
  std::set<std::string> names;
  std::istringstream lines(RunTool("7z l -slt '" + path + "'"));
  std::string line;
  bool files = false;
  while (std::getline(lines, line)) {
    if (line == "----------") files = true;
    if (files && line.rfind("Path = ", 0) == 0) names.insert("/" + line.substr(7));
  }
  return names;
}

}  // namespace sorvane::testing

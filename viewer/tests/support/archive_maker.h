// Builds viewer files for the tests: a stub followed by a zip written by
// Python's zipfile (absolute offsets, like the exporter's), with any member
// names and methods.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/support/child_process.h"

namespace sorvane::viewer::testing {

struct TMember {
  std::string name;
  std::string data;
  bool stored = false;
};

inline std::string HexOf(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Writes stub then appends the zip of members; true when Python succeeded.
inline bool MakeViewerFile(const std::string& path, const std::string& stub,
                           const std::vector<TMember>& members, size_t comment = 0) {
  WriteAll(path, stub);
  std::string script = "import zipfile\nz = zipfile.ZipFile('" + path + "', 'a')\n";
  for (const TMember& m : members) {
    script += "i = zipfile.ZipInfo(bytes.fromhex('" + HexOf(m.name) +
              "').decode('latin-1'), (2024, 1, 2, 3, 4, 6))\n";
    script += std::string("i.compress_type = zipfile.") +
              (m.stored ? "ZIP_STORED" : "ZIP_DEFLATED") + "\n";
    script += "z.writestr(i, bytes.fromhex('" + HexOf(m.data) + "'))\n";
  }
  if (comment) script += "z.comment = b'c' * " + std::to_string(comment) + "\n";
  script += "z.close()\n";
  const std::string file = path + ".py";
  WriteAll(file, script);
  return platform::testing::RunChild({.argv = {"/usr/bin/env", "python3", file}}).status == 0;
}

}  // namespace sorvane::viewer::testing

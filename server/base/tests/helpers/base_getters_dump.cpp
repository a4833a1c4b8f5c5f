// Opens the base in a folder and writes what its getters give to a file.
// Usage: base_getters_dump <base folder> <output file>
// Exit status: 0 when written, 2 for bad arguments, 1 when writing failed.
#include <fstream>
#include <string>

#include "common/string_functions.h"
#include "server/base/base.h"
#include "server/base/tests/support/getters_dump.h"

int main(int argc, char** argv) {
  using namespace sorvane;
  if (argc != 3) return 2;
  std::string text;
  {
    TBase base;
    base.LoadBase(Utf8ToWide(argv[1]));
    text = testing::DumpBase(base);
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  return out ? 0 : 1;
}

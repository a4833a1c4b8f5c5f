// zqls: the batch page loader, the importers, the print window and the mail
// form of the library, chosen by the first argument.
#include <cctype>
#include <cstdio>
#include <string>

#include "launchers/library_launcher.h"
#include "platform/program_usage.h"

namespace {

constexpr const char* kUsage =
    "zqls <switch> <arguments>\n"
    "  -d <folder id> <address> [<width> <height> <images>] [-t <title>] [-disk]\n"
    "                              saves one page (-db, -da: the Save dialog before, after)\n"
    "  -dm <folder id> <list> [<width> <height> <images>]  saves every address of a list\n"
    "  -i <folder id> <folder>     imports a folder of pages\n"
    "  -r <folder id> <item id>    refreshes stored items\n"
    "  -p <folder id> <item id>    prints an item with its citation\n"
    "  -pm <list>                  prints the items of a list\n"
    "  -m <folder id> <item id> <send type>  mails an item (0 page, 1 archive, 2 link)\n"
    "  -e <report file>            mails a crash report\n"
    "  --control                   after the arguments: reads control commands, one a line,\n"
    "                              on its input (the loader's window)\n"
    "A switch may also start with \"/\".";

// The library chooses its window by the switch's letter; an argument that
// is a switch with a letter it does not know is a usage error here.
bool KnownSwitch(const std::string& argument) {
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return true;
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
  return std::string("dirpme").find(letter) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace sorvane;
  platform::TProgramSwitches switches;
  switches.single_dash = false;  // the library reads "-x" switches itself
  switches.known = {"--control"};
  const int answer = platform::AnswerUsage(argc, argv, "zqls", kUsage, switches);
  if (answer >= 0) return answer;
  if (argc > 1 && !KnownSwitch(argv[1])) {
    std::fprintf(stderr, "zqls: unknown switch %s\nusage: %s\n", argv[1], kUsage);
    return 2;
  }
  return launchers::RunLibraryEntry("zqls", launchers::LibraryBesideProgram(), "GetSaveURL");
}

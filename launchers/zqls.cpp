// zqls: the batch page loader, the importers, the print window and the mail
// form of the library, chosen by the first argument.
#include <cctype>
#include <cstdio>
#include <string>

#include "launchers/library_launcher.h"
#include "platform/program_usage.h"

namespace {

// Passed to AnswerUsage and also printed after the message for an unknown switch, so both places
// show the same text. The letters after the dash here (d, i, r, p, m, e) are the ones KnownSwitch
// accepts; a new switch letter has to be added in both.
constexpr const char* kUsage =
    "zqls <switch> <arguments>\n"
    "  -d <folder id> <address> [<width> <height> <images>] [-t <title>] [-url <address>] [-disk]\n"
    "                              saves one page (-db, -da: the Save dialog before, after)\n"
    "  -dm [<folder id>] <list> [<width> <height> <images>]  saves every address of a list\n"
    "  -i <folder id> <folder> [<width> <height> <images>]  imports a folder of pages or a\n"
    "                              ScrapBook collection from the disk\n"
    "  -r <folder id> <item id>    saves a stored page anew from its address\n"
    "  -rm <list>                  the same for each \"<folder id> <item id>\" line of a list\n"
    "  -p <folder id> <item id>    prints an item with its citation\n"
    "  -pm <list>                  prints the items of a list\n"
    "  -m <folder id> <item id> <send type>  mails an item (0 page, 1 archive, 2 link)\n"
    "  -e <report file>            mails a crash report\n"
    "  --control                   after the arguments: reads control commands, one a line,\n"
    "                              on its input (the loader's window)\n"
    "Folder ids and item ids are the numbers the open base gives its folders and items\n"
    "(the product passes them when it starts zqls; the server's getcats and getitems\n"
    "requests list them); folder id 0 saves into the default save folder: the folder of\n"
    "the last save, \"Saved Items\" (2) at first.\n"
    "A list (-dm) is UTF-8 text, one page a line: \"<address>\" or \"<folder id> <address>\"\n"
    "(that folder instead of the command's), optionally followed by a line\n"
    "\"Title=<title>\" for the page before it; empty lines and ftp: addresses are skipped.\n"
    "An XBEL bookmark file is read as a list with its folders.\n"
    "Options: <width> <height> are the page's view size (1024 x 768 unless positive);\n"
    "<images> 1 loads and stores the pages' pictures (0, the default: pages are stored\n"
    "without them); -t <title> stores the page under that title; -url <address> records\n"
    "that address for a page loaded from a local file; -disk exports the page into the\n"
    "export folder under its title instead of storing it. The time limit per page is the\n"
    "window's slider (kept for the next run); a page cut short by it is stored as far as\n"
    "it came or named as not stored, and the run goes on. At the end the run says on\n"
    "standard error how many pages were stored and why any was not.\n"
    "A switch may also start with \"/\".";

// The library chooses its window by the switch's letter; an argument that
// is a switch with a letter it does not know is a usage error here.
bool KnownSwitch(const std::string& argument) {
  // Plain words, an empty argument and a lone "-" or "/" are no switches, so they pass and are
  // left to the library.
  if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) return true;
  // The first letter alone decides, in either case: "-db", "-DM" and "/d" all give 'd' and pass,
  // while "-x" gives 'x' and fails. The cast to unsigned char is needed because tolower is
  // undefined for negative values other than EOF, which a byte of UTF-8 text can be where char is
  // signed.
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(argument[1])));
  return std::string("dirpme").find(letter) != std::string::npos;
}

}  // namespace

// Arguments pass two checks before the library is entered: AnswerUsage, whose non-negative answer
// is the exit status, then KnownSwitch on the first argument. Later arguments are not checked by
// KnownSwitch.
int main(int argc, char** argv) {
  using namespace sorvane;
  // single_dash is turned off before AnswerUsage runs, as the switches object is its source for
  // what to accept.
  platform::TProgramSwitches switches;
  switches.single_dash = false;  // the library reads "-x" switches itself
  switches.known = {"--control"};
  const int answer = platform::AnswerUsage(argc, argv, "zqls", kUsage, switches);
  if (answer >= 0) return answer;
  // Without arguments there is no argv[1] to test, so such a call goes on to the library. An
  // unknown switch ends with status 2 and the usage on standard error, leaving standard output
  // empty of it.
  if (argc > 1 && !KnownSwitch(argv[1])) {
    std::fprintf(stderr, "zqls: unknown switch %s\nusage: %s\n", argv[1], kUsage);
    return 2;
  }
  return launchers::RunLibraryEntry("zqls", launchers::LibraryBesideProgram(), "GetSaveURL");
}

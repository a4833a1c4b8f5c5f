// zqed: the item editor of the library, as a program of its own.
#include "launchers/library_launcher.h"
#include "platform/program_usage.h"

// A non-negative answer is the exit status and ends the program there; a negative one lets it run
// on into the library's EditItem, whose return value becomes the exit status. The ids are not
// checked here.
int main(int argc, char** argv) {
  using namespace sorvane;
  platform::TProgramSwitches switches;
  switches.known = {"--control"};
  const int answer =
      platform::AnswerUsage(argc, argv, "zqed",
                            "zqed [--control] <folder id> <item id> <base id>\n"
                            "Edits a stored page and saves it as a new version of the item.\n"
                            "  --control  reads control commands, one a line, on its input",
                            switches);
  if (answer >= 0) return answer;
  return launchers::RunLibraryEntry("zqed", launchers::LibraryBesideProgram(), "EditItem");
}

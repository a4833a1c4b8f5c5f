// sorvane: the product's own window. Loads the library beside it and calls
// its main-window entry point, which opens the window with its browser and
// the tree of the base (starting the server when none runs).
#include "launchers/library_launcher.h"
#include "platform/heap_settings.h"
#include "platform/program_usage.h"

int main(int argc, char** argv) {
  using namespace sorvane;
  platform::TProgramSwitches switches;
  switches.known = {"--control"};
  switches.rest = "--webEngineArgs";
  const int answer = platform::AnswerUsage(
      argc, argv, "sorvane",
      "sorvane [--control] [address]\n"
      "The collection's own window: its browser, the tree of the base and the commands.\n"
      "Opens the address, or else the remembered or home page.\n"
      "  --control  reads control commands, one a line, on its input",
      switches);
  if (answer >= 0) return answer;
  platform::KeepFreedMemory();
  return launchers::RunLibraryEntry("sorvane", launchers::LibraryBesideProgram(), "GoMain");
}

// zqed: the item editor of the library, as a program of its own.
#include "launchers/library_launcher.h"
#include "platform/program_usage.h"

int main(int argc, char** argv) {
  using namespace sorvane;
  const int answer =
      platform::AnswerUsage(argc, argv, "zqed",
                            "zqed <folder id> <item id> <base id>\n"
                            "Edits a stored page and saves it as a new version of the item.",
                            {});
  if (answer >= 0) return answer;
  return launchers::RunLibraryEntry(launchers::LibraryBesideProgram(), "EditItem");
}

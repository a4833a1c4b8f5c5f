// zqie: opens the browser on the product's documents through the library.
#include "launchers/library_launcher.h"
#include "platform/program_usage.h"

int main(int argc, char** argv) {
  using namespace sorvane;
  const int answer = platform::AnswerUsage(argc, argv, "zqie",
                                           "zqie\nOpens the browser on the help start page.", {});
  if (answer >= 0) return answer;
  return launchers::RunLibraryEntry("zqie", launchers::LibraryBesideProgram(), "StartIE");
}

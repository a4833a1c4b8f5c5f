// zqchrome: the native-messaging host of the browser extension.
#include "msghost/worker.h"
#include "platform/program_usage.h"

int main(int argc, char** argv) {
  // Browsers start the host with the extension's origin (Chromium) or the
  // manifest's path and the extension's id (Firefox), and on some systems
  // with "--parent-window=<id>": those run on.
  sorvane::platform::TProgramSwitches switches;
  switches.prefixes = {"--parent-window="};
  const int answer = sorvane::platform::AnswerUsage(
      argc, argv, "zqchrome",
      "zqchrome [extension origin]\n"
      "The browser extension's message host: reads one message on its input, answers on its "
      "output.",
      switches);
  if (answer >= 0) return answer;
  return sorvane::msghost::MessageHostMain();
}

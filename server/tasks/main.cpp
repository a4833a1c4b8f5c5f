// zqserv: the server program. Everything it does lives in server_main.
#include "platform/file_faults.h"
#include "platform/program_usage.h"
#include "server/tasks/server_main.h"

int main(int argc, char** argv) {
  const int answer = sorvane::platform::AnswerUsage(
      argc, argv, "zqserv",
      "zqserv\nServes the base to the library and the browser extension; one per user.", {});
  if (answer >= 0) return answer;
  // Off unless a test names a plan of file faults in the environment.
  sorvane::platform::StartFaultPlanFromEnvironment();
  return sorvane::ServerMain(sorvane::MakeServerWorker);
}

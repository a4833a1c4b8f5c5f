// zqserv: the server program. Everything it does lives in server_main.
#include "platform/program_usage.h"
#include "server/tasks/server_main.h"

int main(int argc, char** argv) {
  const int answer = sorvane::platform::AnswerUsage(
      argc, argv, "zqserv",
      "zqserv\nServes the base to the library and the browser extension; one per user.", {});
  if (answer >= 0) return answer;
  return sorvane::ServerMain(sorvane::MakeServerWorker);
}

// zqserv: the server program. Everything it does lives in server_main.
#include "server/tasks/server_main.h"

int main() {
  return sorvane::ServerMain(sorvane::MakeServerWorker);
}

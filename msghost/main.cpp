// zqchrome: the native-messaging host of the browser extension.
#include "msghost/worker.h"

int main() {
  return sorvane::msghost::MessageHostMain();
}

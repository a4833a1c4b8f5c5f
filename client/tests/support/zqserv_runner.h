// The real zqserv and the test host program as child processes of a test,
// in the test's temporary HOME.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/tests/support/child_process.h"

namespace sorvane::client::testing {

// "<build>/bin/zqserv" and "<build>/client/sorvane_test_host".
std::string ServerBinary();
std::string TestHostBinary();

// The pid of the program serving the local socket; -1 when none.
pid_t PipeServerPid();

// Stops whatever serves the local socket (SIGTERM, then SIGKILL after the
// wait) and waits until it is gone. True when none is left.
bool StopPipeServer();

// zqserv started by the test: up once its local socket answers.
class TZqservProcess {
 public:
  TZqservProcess() = default;
  ~TZqservProcess();
  TZqservProcess(const TZqservProcess&) = delete;
  TZqservProcess& operator=(const TZqservProcess&) = delete;
  bool Start() { return Start(ServerBinary()); }
  // The same from another copy of the program (its folder is the one the
  // server starts the library's programs from).
  bool Start(const std::string& binary);
  // Ends the server now (the destructor does it otherwise).
  void Stop();

 private:
  platform::testing::TChildProcess child_;
};

// Runs the test host with the scenario and transport; its exit status
// (the number of failed checks, -1 when it did not run or crashed) and
// its report.
int RunTestHost(const std::string& scenario, const std::string& transport, std::string* report);

}  // namespace sorvane::client::testing

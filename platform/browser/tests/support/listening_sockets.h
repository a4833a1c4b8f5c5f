// Which listening TCP sockets a process and its descendants hold, read from
// /proc: a browser must not open a debugging port.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sorvane::platform::browser::testing {

// The process and every descendant of it (by the parent ids in /proc).
std::vector<pid_t> ProcessTree(pid_t root);

// "pid <p>: <local address:port>" for every socket in LISTEN state (from
// /proc/net/tcp and tcp6) that one of the processes holds open, except the
// socket open as except_fd in the process root (the test's own server; -1
// for none).
std::vector<std::string> ListeningTcpSockets(pid_t root, int except_fd = -1);

}  // namespace sorvane::platform::browser::testing

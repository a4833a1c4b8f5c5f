/*
 * Tests whether something accepts TCP connections on a local port, by opening one and closing it.
 * Each failure on the way gives false, not an exception.
 */
#include "msghost/sockets_worker.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sorvane::msghost {

bool ProbeServerPort(int port) {
  if (port <= 0 || port > 65535) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo("localhost", nullptr, &hints, &found) != 0 || found == nullptr) return false;
  sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  // The lookup was made without a service, so the port is filled in here, in network byte order.
  // The AF_INET hint is what makes the cast to sockaddr_in valid.
  address.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return false;
  int result;
  do {
    result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  close(fd);
  return result == 0;
}

}  // namespace sorvane::msghost

// The probe of the server's loopback port.
#pragma once

namespace sorvane::msghost {

// True when a TCP connection to "localhost" (its first IPv4 address) on the
// port opens; it is closed again at once without sending anything. False
// for a port outside 1 to 65535 or a name that does not resolve.
bool ProbeServerPort(int port);

}  // namespace sorvane::msghost

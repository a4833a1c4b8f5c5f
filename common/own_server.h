// Which zqserv is ours. Several servers may run on one machine: another
// user's, or one of this user's started with another HOME, and any of them
// may listen on the loopback port or at the socket path a client would try.
// Ours is the one that holds the single-instance lock of our own data
// folder and named itself in it; a client speaks to no other.
#pragma once

#include <sys/types.h>

#include <string>

namespace sorvane {

// "<roaming data>/Varnholt/sorvane.lock".
std::string OwnServerLockPath();

// The server, holding the lock, writes its pid into the open lock file.
bool WriteOwnServerPid(int lock_fd);

// The pid noted in our lock file, unchecked; -1 when none.
pid_t NotedServerPid();

// The pid of the process that holds our lock file open and named itself in
// it; -1 when no such process runs.
pid_t OwnServerPid();

// "ServerPort" as our own server published it; 0 when none was (a port
// nobody published is nobody's to try).
int PublishedServerPort();

// The inode of the socket listening on 127.0.0.1 (or every address) at
// port; 0 when nothing listens there.
unsigned long ListenerInode(int port);

// Whether process pid has the socket of that inode open.
bool ProcessHoldsSocket(pid_t pid, unsigned long inode);

// True when the socket listening on 127.0.0.1 at port is our own server's.
// A listener once found to be ours is known again by its inode alone.
bool OwnServerListensOn(int port);

// True when the peer of a connected local socket is our own server (the
// process that listens there, by SO_PEERCRED). A server once found to be ours
// is known again while the lock file still names it.
bool OwnServerIsPeer(int fd);

}  // namespace sorvane

#pragma once
// Whether a session host may be serving a socket path even though nobody
// answers there: the app starts a host only when none can be, since two
// hosts on one support folder would take the socket from each other and
// leave one's sessions out of reach. Stateless; any thread.

#include <string>

namespace HostPresence {

/// A host holds the lock beside `socketPath`, or some process still listens
/// on a socket bound to that path (a host whose folder was deleted, or that
/// is stopped, before it has made its lock and socket files again).
bool mayBeRunning(const std::string& socketPath);

/// Whether the kernel's table of Unix sockets (`table`, as /proc/net/unix
/// lists it) holds a listening socket bound to `socketPath`.
bool listensIn(const std::string& table, const std::string& socketPath);

}  // namespace HostPresence

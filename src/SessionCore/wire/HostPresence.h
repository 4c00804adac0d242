#pragma once
// Whether a session host may be serving a socket path even though nobody
// answers there: the app starts a host only when none can be, since two
// hosts on one support folder would take the socket from each other and
// leave one's sessions out of reach. Asked without connecting (a host takes
// each new connection as its client, from whoever had it), of the lock
// beside the socket and of the kernel's record of the socket itself, never
// of the text of /proc/net/unix, where a socket's path is printed raw and
// another user can bind one whose name reads as further lines. A link that
// reached a host keeps a handle on that host's process, which tells whether
// that host, not any host on the path, still runs. Stateless; any thread.

#include "base/UniqueFd.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace HostPresence {

/// A host holds the lock beside `socketPath`, or beside the socket a link
/// there leads to; or a socket of this user listens bound to one of those
/// paths (a host whose folder was deleted, or that is stopped, before it
/// has made its lock and socket files again).
bool mayBeRunning(const std::string& socketPath);

/// The paths a socket given as `socketPath` may be bound at: the path as
/// given, each step of the symbolic links it leads through, and the path
/// with every link resolved.
std::vector<std::string> boundPaths(const std::string& socketPath);

/// The exact names of this user's listening Unix sockets bound to a path,
/// from the kernel's socket diagnostics (NETLINK_SOCK_DIAG); none when the
/// kernel does not answer.
std::vector<std::string> ownListeners();

/// Why a host could not open the lock beside `socketPath` (a folder in its
/// place, a file this user cannot open), naming it; none when it can, or
/// when there is none yet (the host makes it).
std::optional<std::string> lockProblem(const std::string& socketPath);

/// A handle on the process listening at the other end of the connected
/// socket `connected` (a pidfd): which host a link reached, told from any
/// host that listens at the same path later. Invalid when the kernel does
/// not give one.
UniqueFd processBehind(int connected);

/// Whether the process of `handle` (from processBehind) has ended, waiting
/// up to `wait` for it to. A host killed ends a moment after its client saw
/// the link close: the process closes its files before it is done.
bool ended(int handle, std::chrono::milliseconds wait);

}  // namespace HostPresence

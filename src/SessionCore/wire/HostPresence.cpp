/*
 * Tells whether a session host may be running behind a socket path, and gives the app small checks
 * around the host's process. mayBeRunning collects every path the socket path leads to through
 * symbolic links, then looks for a lock held beside any of them. Only when none is held does it
 * ask the kernel, over a sock_diag netlink socket, for this user's listening Unix sockets and
 * compare their bound names with those paths. lockProblem, processBehind and ended stand alone:
 * they check the lock's file, take a pidfd on a connected peer, and wait for that pidfd to report
 * an exit.
 */
#include "wire/HostPresence.h"

#include "base/FileLock.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

namespace {

// A link that leads through more steps than the kernel follows leads nowhere.
constexpr int mostLinkSteps = 40;

// The netlink header followed directly by the unix_diag request, so one sendto carries both.
struct ListenersRequest {
  nlmsghdr header;
  unix_diag_req request;
};

// Asks the kernel for a dump of every AF_UNIX socket in the listening state, with its bound name
// and owner uid; false on a failed or short send.
bool sendRequest(int fd) {
  ListenersRequest ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_UNIX;
  // The states field is a bitmask indexed by TCP state numbers, also for Unix sockets.
  ask.request.udiag_states = 1U << TCP_LISTEN;
  ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  // A zeroed netlink address (pid 0) addresses the kernel.
  const ssize_t sent = ::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  return sent == static_cast<ssize_t>(sizeof ask);
}

// One socket's record: its name when it is bound to a path and this user
// owns it. A kernel that does not tell owners leaves the name alone to
// match, which no other user can bind in this user's folders.
std::optional<std::string> ownName(const char* record, std::size_t size) {
  if (size < sizeof(unix_diag_msg)) return std::nullopt;
  std::optional<std::string> name;
  bool own = true;
  // The attributes follow the aligned fixed record as length-type-value entries.
  std::size_t at = NLMSG_ALIGN(sizeof(unix_diag_msg));
  while (at + sizeof(rtattr) <= size) {
    rtattr attribute{};
    std::memcpy(&attribute, record + at, sizeof attribute);
    // A length shorter than an attribute header or running past the record ends the walk, keeping
    // what was found so far.
    if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > size) break;
    const char* data = record + at + RTA_LENGTH(0);
    // For example, rta_len 12 leaves 8 data bytes after the 4-byte attribute header.
    const std::size_t length = attribute.rta_len - RTA_LENGTH(0);
    if (attribute.rta_type == UNIX_DIAG_NAME) {
      name.emplace(data, length);
      // A path's name ends with the zero byte that ends the path.
      if (!name->empty() && name->front() != '\0' && name->back() == '\0') name->pop_back();
    } else if (attribute.rta_type == UNIX_DIAG_UID && length >= sizeof(std::uint32_t)) {
      std::uint32_t owner = 0;
      std::memcpy(&owner, data, sizeof owner);
      own = owner == ::geteuid();
    }
    // Steps are 4-byte aligned: rta_len 13 advances by 16.
    at += RTA_ALIGN(attribute.rta_len);
  }
  // An abstract name begins with a zero byte: it names no path.
  if (!own || !name || name->empty() || name->front() == '\0') return std::nullopt;
  return name;
}

}  // namespace

namespace HostPresence {

// The lock check runs first, so the netlink dump happens only when no lock is held.
bool mayBeRunning(const std::string& socketPath) {
  const std::vector<std::string> paths = boundPaths(socketPath);
  for (const std::string& path : paths) {
    if (FileLock::heldAt(path + ".lock")) return true;
  }
  const std::vector<std::string> listening = ownListeners();
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
    return std::find(listening.begin(), listening.end(), path) != listening.end();
  });
}

// The socket path comes first, then each link target along the way and the fully resolved path,
// without duplicates.
std::vector<std::string> boundPaths(const std::string& socketPath) {
  std::vector<std::string> paths{socketPath};
  const auto add = [&](const std::filesystem::path& path) {
    if (std::find(paths.begin(), paths.end(), path.string()) == paths.end()) paths.push_back(path.string());
  };
  std::error_code error;
  std::filesystem::path at(socketPath);
  // A relative target is read against the link's own folder. Both the raw and the normalized form
  // are kept, because a listener's name is the path exactly as it was bound.
  for (int step = 0; step < mostLinkSteps && std::filesystem::is_symlink(at, error); ++step) {
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
    add(at);
    add(at.lexically_normal());
  }
  // weakly_canonical also resolves a path whose last part does not exist.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(socketPath, error);
  if (!error) add(resolved);
  return paths;
}

// Returns empty on any failure (socket, send, a recv error or end, a malformed header,
// NLMSG_ERROR). The dump may span several recv calls and ends at NLMSG_DONE.
std::vector<std::string> ownListeners() {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd || !sendRequest(fd.get())) return {};
  std::vector<std::string> names;
  alignas(nlmsghdr) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    const auto size = static_cast<std::size_t>(got);
    std::size_t at = 0;
    while (at + sizeof(nlmsghdr) <= size) {
      nlmsghdr header{};
      std::memcpy(&header, buffer + at, sizeof header);
      if (header.nlmsg_len < sizeof(nlmsghdr) || at + header.nlmsg_len > size) return {};
      if (header.nlmsg_type == NLMSG_DONE) return names;
      if (header.nlmsg_type == NLMSG_ERROR) return {};
      if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY) {
        std::optional<std::string> name = ownName(buffer + at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        if (name) names.push_back(std::move(*name));
      }
      at += NLMSG_ALIGN(header.nlmsg_len);
    }
  }
}

// Returns none when the lock opens or does not exist yet; otherwise the open's error text.
std::optional<std::string> lockProblem(const std::string& socketPath) {
  const std::string lock = socketPath + ".lock";
  // Opened as the host opens it, without making it.
  UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CLOEXEC));
  if (fd || errno == ENOENT) return std::nullopt;
  return "cannot open " + lock + ": " + std::strerror(errno);
}

// Returns an empty handle when the peer credentials cannot be read or carry no positive pid.
UniqueFd processBehind(int connected) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(connected, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return UniqueFd();
  // Opened at once, while the connection holds the listener's process there.
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, peer.pid, 0)));
}

// A pidfd becomes readable once its process has exited. After EINTR the wait goes on with the time
// left: for a 100 ms wait interrupted at 30 ms, it polls 70 ms more.
bool ended(int handle, std::chrono::milliseconds wait) {
  pollfd exit{handle, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // An overdue deadline polls with 0 and does not block.
    const int ready = ::poll(&exit, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // Any poll error other than EINTR counts as not ended.
    if (errno != EINTR) return false;
  }
}

}  // namespace HostPresence

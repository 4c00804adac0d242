// Test label: wire
#include "wire/HostPresence.h"

#include "TempDir.h"
#include "base/FileLock.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

/// A Unix socket bound to `name` (a path, or an abstract name when it
/// begins with a zero byte), listening or not.
UniqueFd boundSocket(const std::string& name, bool listening) {
  // SOCK_CLOEXEC keeps the descriptor out of any child a test starts, so only `kept` holds the
  // socket open.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must be shorter than sun_path. The check does not stop the test, so a failure here is
  // reported and binding goes on.
  EXPECT_LT(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.data(), name.size());
  // The address length counts only the family field and the name's own bytes, with no closing zero
  // byte. For an abstract name the kernel uses exactly these bytes, leading zero included. A
  // 6-byte name such as "/tmp/x" gives offsetof(sun_path) + 6.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  // On failure the message carries the system's text for errno, such as an address already in use.
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0) << std::strerror(errno);
  if (listening) {
    // A backlog of one is enough: nothing connects, and the socket only has to be in the listening
    // state.
    EXPECT_EQ(::listen(fd.get(), 1), 0);
  }
  return fd;
}

// Each row leaves what it made (sockets, locks) in `kept` while the check runs.
TEST(HostPresence, OnlyTheLockOrAListenerOfThisSocketItselfMeansAHostMayRun) {
  // Sockets and locks made by a row stay open here until the row's check has run. They are closed
  // when the loop iteration ends.
  struct Kept {
    std::vector<UniqueFd> sockets;
    std::vector<FileLock> locks;
  };
  // Each row has a label for the trace, a step that builds the situation inside a fresh folder,
  // and the answer mayBeRunning must give.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& socket, const std::filesystem::path& elsewhere, Kept&)> make;
    bool running;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const auto&, const auto&, Kept&) {}, false},
      {"a listener whose file is gone",
       [](const std::filesystem::path& socket, const auto&, Kept& kept) {
         // The listener stays open after its file is removed, and the row expects true, so a host
         // is found even with no file at the path.
         kept.sockets.push_back(FrameConnection::listen(socket));
         std::filesystem::remove(socket);
       },
       true},
      {"a socket bound there that does not listen",
       [](const std::filesystem::path& socket, const auto&, Kept& kept) {
         // Bound but never listening: the socket's file exists at the path, yet the row expects
         // false.
         kept.sockets.push_back(boundSocket(socket, false));
       },
       false},
      {"a listener at a longer path",
       [](const std::filesystem::path& socket, const auto&, Kept& kept) {
         // The same path with "2" appended must not count, so a match on a prefix of the path
         // would fail this row.
         kept.sockets.push_back(FrameConnection::listen(socket.string() + "2"));
       },
       false},
      {"a listener of the same abstract name",
       [](const std::filesystem::path& socket, const auto&, Kept& kept) {
         // A zero byte followed by the same path is an abstract name with no file. It is not the
         // socket at `socket`, so the row expects false.
         kept.sockets.push_back(boundSocket(std::string(1, '\0') + socket.string(), true));
       },
       false},
      // The kernel prints a socket's path raw in /proc/net/unix: this one's
      // path ends in what reads as another line, a listener at `socket`.
      {"a listener elsewhere whose path forges a line naming the socket",
       [](const std::filesystem::path& socket, const std::filesystem::path& elsewhere, Kept& kept) {
         const std::string forged = (elsewhere / "x").string() + "\n0: 2 0 10000 1 1 1 " + socket.string();
         // The forged name holds a newline and spaces, so its folders are created first for the
         // bind to succeed.
         std::filesystem::create_directories(std::filesystem::path(forged).parent_path());
         kept.sockets.push_back(FrameConnection::listen(forged));
       },
       false},
      {"a link to another folder's socket, whose host holds its lock",
       [](const std::filesystem::path& socket, const std::filesystem::path& elsewhere, Kept& kept) {
         // The real socket lives in the other folder, and `socket` becomes a symbolic link to it.
         const std::filesystem::path real = elsewhere / "host.sock";
         kept.sockets.push_back(FrameConnection::listen(real));
         // A host stopped with its queue full answers no connect; its lock tells.
         std::optional<FileLock> lock = FileLock::take(real.string() + ".lock");
         // ASSERT_TRUE inside the lambda only returns from the lambda, so the row's check still
         // runs.
         ASSERT_TRUE(lock);
         kept.locks.push_back(std::move(*lock));
         // The lock is named after the link's target plus ".lock", not after `socket`. The row
         // expects true, so presence follows the link to find the lock.
         std::filesystem::create_symlink(real, socket);
       },
       true},
      {"a link to another folder's listener",
       [](const std::filesystem::path& socket, const std::filesystem::path& elsewhere, Kept& kept) {
         kept.sockets.push_back(FrameConnection::listen(elsewhere / "host.sock"));
         // The relative target resolves from the link's folder "s": dir/s/../other/host.sock is
         // the listener in `elsewhere`.
         std::filesystem::create_symlink("../other/host.sock", socket);
       },
       true},
  };
  // Each row builds a fresh TempDir. `kept` is declared after it, so sockets and locks close
  // before the folder is removed.
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    const std::filesystem::path support = dir / "s";
    const std::filesystem::path elsewhere = dir / "other";
    std::filesystem::create_directories(support);
    std::filesystem::create_directories(elsewhere);
    const std::filesystem::path socket = support / "host.sock";
    Kept kept;
    row.make(socket, elsewhere, kept);
    // The socket path is the unfollowed path in "s", even when a row turns it into a link.
    EXPECT_EQ(HostPresence::mayBeRunning(socket.string()), row.running);
  }
}

// The steps run in order on one path: nothing, then a held lock, then the lock released, then a
// listener whose file is gone, then the listener closed.
TEST(HostPresence, ALockOrAListenerMeansAHostMayRun) {
  TempDir dir;
  const std::string socket = (dir / "host.sock").string();
  EXPECT_FALSE(HostPresence::mayBeRunning(socket));
  {
    // The lock is held only inside this block. Leaving the block destroys the FileLock.
    std::optional<FileLock> lock = FileLock::take(socket + ".lock");
    EXPECT_TRUE(HostPresence::mayBeRunning(socket)) << "the lock is held";
  }
  // The lock file remains after the block, but no one holds it, so the answer is false.
  EXPECT_FALSE(HostPresence::mayBeRunning(socket)) << "the lock file alone is no host";
  UniqueFd listener = FrameConnection::listen(socket);
  // Removing the file leaves the listening socket open.
  std::filesystem::remove(dir / "host.sock");
  EXPECT_TRUE(HostPresence::mayBeRunning(socket)) << "a listener whose file is gone";
  // reset closes the last descriptor of the listener, so nothing is left that answers for the
  // path.
  listener.reset();
  EXPECT_FALSE(HostPresence::mayBeRunning(socket));
}

}  // namespace

// Test label: wire
#include "wire/HostPresence.h"

#include "TempDir.h"
#include "base/FileLock.h"
#include "wire/FrameConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lines as /proc/net/unix shows them: the listening flag is 00010000.
TEST(HostPresence, ListensInFindsOnlyAListenerBoundToThatPath) {
  const std::string heading = "Num       RefCount Protocol Flags    Type St Inode Path\n";
  struct Case {
    const char* what;
    std::string line;
    bool listens;
  };
  const std::vector<Case> cases = {
      {"a listener", "0000000012345678: 00000002 00000000 00010000 0001 01 41 /s/host.sock\n", true},
      {"a connection of its", "0000000012345679: 00000003 00000000 00000000 0001 03 42 /s/host.sock\n", false},
      {"a listener elsewhere", "000000001234567a: 00000002 00000000 00010000 0001 01 43 /s/host.sock2\n", false},
      {"an unbound socket", "000000001234567b: 00000003 00000000 00000000 0001 03 44\n", false},
      {"an abstract name", "000000001234567c: 00000002 00000000 00010000 0001 01 45 @/s/host.sock\n", false},
      {"a path with spaces", "000000001234567d: 00000002 00000000 00010000 0001 01 46 /s p/host.sock\n", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(HostPresence::listensIn(heading + row.line, "/s/host.sock"), row.listens);
  }
  EXPECT_TRUE(HostPresence::listensIn(heading + cases[5].line, "/s p/host.sock"));
  EXPECT_FALSE(HostPresence::listensIn("", "/s/host.sock"));
}

TEST(HostPresence, ALockOrAListenerMeansAHostMayRun) {
  TempDir dir;
  const std::string socket = (dir / "host.sock").string();
  EXPECT_FALSE(HostPresence::mayBeRunning(socket));
  {
    std::optional<FileLock> lock = FileLock::take(socket + ".lock");
    EXPECT_TRUE(HostPresence::mayBeRunning(socket)) << "the lock is held";
  }
  EXPECT_FALSE(HostPresence::mayBeRunning(socket)) << "the lock file alone is no host";
  UniqueFd listener = FrameConnection::listen(socket);
  std::filesystem::remove(dir / "host.sock");
  EXPECT_TRUE(HostPresence::mayBeRunning(socket)) << "a listener whose file is gone";
  listener.reset();
  EXPECT_FALSE(HostPresence::mayBeRunning(socket));
}

}  // namespace

// Test label: base
#include "base/Spawn.h"
#include "base/UniqueFd.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Spawn, StandardOutputAndErrorGoWhereTheyAreGivenElseNowhere) {
  TempDir dir;
  const auto out = dir.path() / "out";
  const auto err = dir.path() / "err";
  const UniqueFd outFd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  const UniqueFd errFd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(outFd && errFd);
  const std::vector<std::string> argv{"/bin/sh", "-c", "echo to-out; echo to-err >&2"};
  Spawn::Options options;
  options.standardOutput = outFd.get();
  options.standardError = errFd.get();
  EXPECT_EQ(waitFor(Spawn::start(argv, options)), 0);
  EXPECT_EQ(contentsOf(out), "to-out\n");
  EXPECT_EQ(contentsOf(err), "to-err\n");

  // Without them both go to the null device: the files stay as they were.
  EXPECT_EQ(waitFor(Spawn::start(argv, Spawn::Options())), 0);
  EXPECT_EQ(contentsOf(out), "to-out\n");
  EXPECT_EQ(contentsOf(err), "to-err\n");
}

// Test label: base
#include "base/Spawn.h"
#include "base/UniqueFd.h"

#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

/// The pid a child wrote to `file`, once it is there.
pid_t writtenPid(const std::filesystem::path& file) {
  std::string text;
  const bool written =
      waitUntil([&] { return !(text = contentsOf(file)).empty() && text.back() == '\n'; }, std::chrono::seconds(20));
  return written ? std::stoi(text) : 0;
}

}  // namespace

TEST(Spawn, ChildrenEndWithTheProcessThatStartedThemUnlessTheyLeadASessionOfTheirOwn) {
  TempDir dir;
  struct Row {
    std::string name;
    bool ownProcessGroup;  // as git and glab are run
    bool ownSession;       // as the host is launched
  };
  const Row rows[] = {{"plain", false, false}, {"group", true, false}, {"session", false, true}};
  // A process standing in for the app starts one child of each kind and is
  // then killed, as a crash or the system would.
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    for (const Row& row : rows) {
      const std::string file = (dir.path() / row.name).string();
      Spawn::Options options;
      options.ownProcessGroup = row.ownProcessGroup;
      options.ownSession = row.ownSession;
      Spawn::start(
          {"/bin/sh", "-c", "echo $$ > " + file + ".part && mv " + file + ".part " + file + "; exec sleep 300"},
          options);
    }
    ::pause();
    ::_exit(0);
  }
  std::map<std::string, pid_t> children;
  for (const Row& row : rows) children[row.name] = writtenPid(dir.path() / row.name);
  ::kill(app, SIGKILL);
  waitFor(app);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(children[row.name], 0);
  }
  waitUntil([&] { return !processExists(children["plain"]) && !processExists(children["group"]); },
            std::chrono::seconds(20));
  EXPECT_FALSE(processExists(children["plain"]));
  EXPECT_FALSE(processExists(children["group"]));
  // Told at the same moment as the others, had it been told.
  EXPECT_TRUE(processExists(children["session"]));
  ::kill(children["session"], SIGKILL);
}

TEST(Spawn, AProgramThatCannotRunIsAnErrorOfTheStart) {
  EXPECT_THROW(Spawn::start({"/nonexistent/program"}, {}), std::system_error);
  TempDir dir;
  const auto script = dir.path() / "not-executable";
  std::ofstream(script) << "#!/bin/sh\n";
  EXPECT_THROW(Spawn::start({script.string()}, {}), std::system_error);
}

TEST(Spawn, AStartLeavesThisProcesssMemoryAsItWas) {
  // A child made by copying this process marks every page of it
  // copy-on-write: the next write to each page faults, and a large store
  // touched after a git run paid a fault per page. Counted in minor faults
  // on writing 64 MB already written once.
  constexpr std::size_t pageSize = 4096, bytes = 64u << 20;
  std::vector<char> memory(bytes, 1);
  auto writeEveryPage = [&] {
    for (std::size_t offset = 0; offset < bytes; offset += pageSize)
      memory[offset] = static_cast<char>(memory[offset] + 1);
  };
  auto minorFaults = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  writeEveryPage();
  const pid_t child = Spawn::start({"/bin/true"}, {});
  EXPECT_EQ(waitFor(child), 0);
  const long before = minorFaults();
  writeEveryPage();
  EXPECT_LT(minorFaults() - before, 1000) << "of " << bytes / pageSize << " pages";
}

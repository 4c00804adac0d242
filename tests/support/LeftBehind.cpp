#include "LeftBehind.h"

#include "Waits.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace LeftBehind {
namespace {

using namespace std::chrono_literals;

// How long a process the test has just told to end may take to do so
// before it counts as left running.
constexpr auto endingGrace = 2s;
// How long one left running gets after SIGTERM, before SIGKILL.
constexpr auto termGrace = 5s;

std::mutex removedLock;
std::set<std::filesystem::path> removedFolders;

// A process's children that have not ended, from every thread's list.
std::vector<pid_t> runningChildrenOf(const std::string& process) {
  std::set<pid_t> found;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + process + "/task", error)) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) found.insert(pid);
  }
  std::vector<pid_t> alive;
  for (pid_t pid : found) {
    if (processExists(pid)) alive.push_back(pid);
  }
  return alive;
}

std::vector<pid_t> runningChildren() { return runningChildrenOf("self"); }

std::string commandLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string words((std::istreambuf_iterator<char>(in)), {});
  for (char& c : words) {
    if (c == '\0') c = ' ';
  }
  return words;
}

// The running children not in `before`.
std::vector<pid_t> runningSince(const std::set<pid_t>& before) {
  std::vector<pid_t> found;
  for (pid_t pid : runningChildren()) {
    if (!before.contains(pid)) found.push_back(pid);
  }
  return found;
}

bool waitUntilNoneRunSince(const std::set<pid_t>& before, std::chrono::milliseconds limit) {
  return waitUntil([&] { return runningSince(before).empty(); }, limit);
}

// Fails for each child started since `before` that still runs, and ends
// it; its own children come to this process as it ends, so this goes on
// until none is left. Not reaped here: a GLib child watch may still wait
// for one.
void endProcessesLeft(const std::set<pid_t>& before, const char* scope) {
  if (waitUntilNoneRunSince(before, endingGrace)) return;
  for (int round = 0; round < 4; ++round) {
    const std::vector<pid_t> left = runningSince(before);
    if (left.empty()) return;
    for (pid_t pid : left) {
      ADD_FAILURE() << "the " << scope << " left process " << pid << " running: " << commandLine(pid);
      ::kill(pid, SIGTERM);
    }
    if (waitUntilNoneRunSince(before, termGrace)) continue;
    for (pid_t pid : runningSince(before)) ::kill(pid, SIGKILL);
    waitUntilNoneRunSince(before, termGrace);
  }
}

std::set<pid_t> runningNow() {
  const std::vector<pid_t> now = runningChildren();
  return {now.begin(), now.end()};
}

// What a folder holds, a few paths of it.
std::string contents(const std::filesystem::path& folder) {
  std::string listed;
  std::error_code error;
  int shown = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator() && shown < 8; it.increment(error), ++shown) {
    listed += " " + it->path().lexically_relative(folder).string();
  }
  return listed;
}

void removeFoldersMadeAgain(const char* scope) {
  std::set<std::filesystem::path> folders;
  {
    const std::lock_guard<std::mutex> hold(removedLock);
    folders.swap(removedFolders);
  }
  for (const auto& folder : folders) {
    std::error_code error;
    if (!std::filesystem::exists(folder, error)) continue;
    ADD_FAILURE() << "the " << scope << "'s temporary folder " << folder
                  << " is there after it was removed, holding:" << contents(folder);
    std::filesystem::remove_all(folder, error);
  }
}

// A test ends what it started, checked against what ran as it began; what
// the suites' set-up and the program's environments started (an app and a
// host shared by all the program's tests) is checked once they are torn down.
class Check : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { testBegan_ = runningNow(); }
  void OnTestEnd(const testing::TestInfo&) override { check(testBegan_, "test"); }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest&) override { check({}, "test program"); }

  static void check(const std::set<pid_t>& before, const char* scope) {
    // Processes first: one left running may make a folder again.
    endProcessesLeft(before, scope);
    removeFoldersMadeAgain(scope);
  }

  std::set<pid_t> testBegan_;
};

}  // namespace

void install() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<Check>().release());  // GoogleTest owns it
}

std::vector<pid_t> descendantsOf(pid_t pid) {
  std::vector<pid_t> found = runningChildrenOf(std::to_string(pid));
  for (std::size_t next = 0; next < found.size(); ++next) {
    for (pid_t child : runningChildrenOf(std::to_string(found[next]))) found.push_back(child);
  }
  return found;
}

bool waitUntilEnded(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  return waitUntil([&] { return std::none_of(pids.begin(), pids.end(), processExists); }, limit);
}

void removed(const std::filesystem::path& folder) {
  const std::lock_guard<std::mutex> hold(removedLock);
  removedFolders.insert(folder);
}

}  // namespace LeftBehind

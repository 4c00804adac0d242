/*
 * Mounts the stalling-folder fixture as a child process and drives it through a gate file beside
 * the folder: the file's presence stalls it and its removal releases it. The constructor forks,
 * then polls until the folder shows in the mount table or the child ends, and records any failure
 * in problem_. The destructor releases first, so that waiting requests are answered, then unmounts
 * and reaps the child, killing it after ten seconds.
 */
#include "StallingFolder.h"

#include "Waits.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

bool isMountPoint(const std::filesystem::path& path) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, rest;
  // Each mount-table line begins with a device and a mount point; the rest of the line is skipped.
  while (mounts >> device >> point && std::getline(mounts, rest)) {
    if (point == path.string()) return true;
  }
  return false;
}

void runQuietly(const std::string& command) {
  // The status is ignored: the destructor tries fusermount and then a lazy umount, and reaps the
  // child either way.
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  (void)status;
}

}  // namespace

StallingFolder::StallingFolder(std::filesystem::path path)
    : path_(std::move(path)), gate_(path_.string() + ".stalled") {
  std::filesystem::create_directories(path_);
  // Decided before anything starts where it can be: a machine without FUSE,
  // or a user who may not use it, skips at once.
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    problem_ = std::filesystem::exists("/dev/fuse") ? "FUSE needs root here: /dev/fuse is not open to this user"
                                                    : "FUSE is unavailable: no /dev/fuse";
    return;
  }
  const std::string program = std::string(PARLOWEN_FIXTURES_DIR) + "/stalling-folder";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(program.c_str(), program.c_str(), path_.c_str(), gate_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A file system that cannot mount ends at once; its process is reaped here,
  // so that the destructor neither waits for it nor signals its number.
  int status = 0;
  bool ended = false;
  // mounted_ holds only when the mount point appeared while the child still ran; a child that ends
  // sets ended, which stops the wait early.
  mounted_ = waitUntil(
                 [&] {
                   ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
                   return ended || isMountPoint(path_);
                 },
                 std::chrono::seconds(30)) &&
             !ended;
  if (ended) {
    pid_ = -1;
    problem_ = "the FUSE file system did not mount (exit " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
               "): it needs python3-fusepy and the right to mount";
  } else if (!mounted_) {
    problem_ = "the FUSE file system did not mount within 30 s";
  }
}

StallingFolder::~StallingFolder() {
  release();
  if (mounted_) runQuietly("fusermount -u '" + path_.string() + "' || umount -l '" + path_.string() + "'");
  if (pid_ > 0) {
    if (!waitUntil([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
}

void StallingFolder::stall() { std::ofstream(gate_.string()) << "stalled\n"; }

void StallingFolder::release() {
  std::error_code error;
  std::filesystem::remove(gate_, error);
}

void StallingFolder::releaseAfter(std::chrono::milliseconds after) {
  std::thread([gate = gate_, after] {
    std::this_thread::sleep_for(after);
    std::error_code error;
    std::filesystem::remove(gate, error);
  }).detach();
}

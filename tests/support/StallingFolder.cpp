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
  while (mounts >> device >> point && std::getline(mounts, rest)) {
    if (point == path.string()) return true;
  }
  return false;
}

void runQuietly(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  (void)status;
}

}  // namespace

StallingFolder::StallingFolder(std::filesystem::path path)
    : path_(std::move(path)), gate_(path_.string() + ".stalled") {
  std::filesystem::create_directories(path_);
  if (!std::filesystem::exists("/dev/fuse")) {
    problem_ = "no /dev/fuse";
    return;
  }
  const std::string program = std::string(PARLOWEN_FIXTURES_DIR) + "/stalling-folder";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl(program.c_str(), program.c_str(), path_.c_str(), gate_.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  mounted_ = waitUntil([&] { return isMountPoint(path_) || ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                       std::chrono::seconds(30)) &&
             isMountPoint(path_);
  if (!mounted_) problem_ = "the FUSE file system did not mount (python3-fusepy, and the right to mount?)";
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

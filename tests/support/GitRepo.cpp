#include "GitRepo.h"

#include "TempDir.h"

#include <glibmm/spawn.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/git"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  std::string err;
  int status = 0;
  Glib::spawn_sync(dir.string(), argv, Glib::SpawnFlags::DEFAULT, {}, &out, &err, &status);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    throw std::runtime_error("git" + command + " failed in " + dir.string() + ": " + err);
  }
  return out;
}

void makeRepo(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  writeFile(dir / "README", "hello\n");
  commitAll(dir, "first");
}

void commitAll(const std::filesystem::path& dir, const std::string& message) {
  git(dir, {"add", "-A"});
  git(dir, {"commit", "-q", "--allow-empty", "-m", message});
}

namespace {

constexpr std::string_view hangingHeadText = "ref: refs/heads/main\n";

}  // namespace

HangingRepo::HangingRepo(std::filesystem::path dir) : dir_(std::move(dir)) {
  if (!std::filesystem::exists(dir_ / ".git")) makeRepo(dir_);
  const std::filesystem::path head = dir_ / ".git" / "HEAD";
  std::filesystem::remove(head);
  if (::mkfifo(head.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), head.string());
}

HangingRepo::~HangingRepo() { release(); }

void HangingRepo::release() {
  if (released_) return;
  released_ = true;
  const std::filesystem::path head = dir_ / ".git" / "HEAD";
  const std::filesystem::path real = dir_ / ".git" / "HEAD.real";
  std::ofstream(real) << hangingHeadText;
  // Opened before the real file takes the FIFO's place: a git waiting in its
  // open gets the text; one that comes later reads the file.
  const int waiting = ::open(head.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  std::filesystem::rename(real, head);
  if (waiting < 0) return;
  ::fcntl(waiting, F_SETFL, 0);
  const ssize_t written = ::write(waiting, hangingHeadText.data(), hangingHeadText.size());
  (void)written;  // a git that went meanwhile reads nothing, and needs nothing
  ::close(waiting);
}

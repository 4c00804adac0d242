#include "GitRepo.h"

#include "TempDir.h"

#include <glibmm/spawn.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
  fifo_.reset(::open(head.c_str(), O_PATH | O_CLOEXEC));
  if (!fifo_) throw std::system_error(errno, std::generic_category(), head.string());
}

HangingRepo::~HangingRepo() {
  release();
  // Should no git have come to the FIFO, the writer still waits for a
  // reader: this one, which it then hands the text to.
  const UniqueFd reader(::open(fifoByDescriptor().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  writer_.join();
}

std::string HangingRepo::fifoByDescriptor() const { return "/proc/self/fd/" + std::to_string(fifo_.get()); }

void HangingRepo::release() {
  if (released_) return;
  released_ = true;
  const std::filesystem::path head = dir_ / ".git" / "HEAD";
  const std::filesystem::path real = dir_ / ".git" / "HEAD.real";
  std::ofstream(real) << hangingHeadText;
  std::filesystem::rename(real, head);
  // A git that found the FIFO by its name waits in its open, or is about to
  // (it has the FIFO, not yet as a reader): a writer that tried once, as the
  // rename went, would miss that one for good. This writer waits for it.
  writer_ = std::thread([fifo = fifoByDescriptor()] {
    // A git ended at its time limit between the open and the write leaves a
    // pipe without readers: the signal of that write stays with this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const UniqueFd waiting(::open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    if (!waiting) return;
    const ssize_t written = ::write(waiting.get(), hangingHeadText.data(), hangingHeadText.size());
    (void)written;  // a git that went meanwhile reads nothing, and needs nothing
  });
}

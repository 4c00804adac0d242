#include "PTYProcess.h"

#include <glibmm/main.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// Up to this much is read per readiness event and handed on as one chunk.
constexpr std::size_t readLimit = 256 * 1024;
// How long output is still read after the child was reaped.
constexpr unsigned drainMilliseconds = 500;

std::vector<char*> cStrings(const std::vector<std::string>& words) {
  std::vector<char*> result;
  result.reserve(words.size() + 1);
  for (const std::string& word : words) result.push_back(const_cast<char*>(word.c_str()));
  result.push_back(nullptr);
  return result;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(char* const* argv, char* const* envp, const char* cwd) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors the host inherited without close-on-exec stay with the host.
  close_range(3, ~0U, 0);
  if (chdir(cwd) == 0) execve(argv[0], argv, envp);
  _exit(127);
}

// Line editing in the session treats multi-byte characters as one.
void enableUtf8Input(int master) {
  termios attributes{};
  if (tcgetattr(master, &attributes) != 0) return;
  attributes.c_iflag |= IUTF8;
  tcsetattr(master, TCSANOW, &attributes);
}

// Sends SIGTERM now and SIGKILL after `delay` unless the child was reaped by then.
void reapInBackground(pid_t pid, std::chrono::milliseconds delay) {
  ::kill(pid, SIGTERM);
  auto killer = std::make_shared<sigc::connection>(Glib::signal_timeout().connect(
      [pid] {
        ::kill(pid, SIGKILL);
        return false;
      },
      static_cast<unsigned>(delay.count())));
  Glib::signal_child_watch().connect([killer](GPid, int) { killer->disconnect(); }, pid);
}

}  // namespace

PTYProcess::PTYProcess(OutputHandler onOutput, ExitHandler onExit)
    : onOutput_(std::move(onOutput)), onExit_(std::move(onExit)) {}

PTYProcess::~PTYProcess() {
  readWatch_.disconnect();
  writeWatch_.disconnect();
  childWatch_.disconnect();
  drainTimer_.disconnect();
  if (pid_ > 0) reapInBackground(pid_, killDelay);
}

std::optional<std::string> PTYProcess::start(const std::vector<std::string>& argv,
                                             const std::vector<std::string>& environment, const std::string& cwd,
                                             const winsize& size) {
  if (argv.empty()) return "no program given";
  // Everything the child needs is built before the fork.
  const std::vector<char*> args = cStrings(argv);
  const std::vector<char*> envp = cStrings(environment);
  winsize initial = size;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &initial);
  if (pid < 0) return std::string("cannot open a pseudo-terminal or fork: ") + std::strerror(errno);
  if (pid == 0) execChild(args.data(), envp.data(), cwd.c_str());

  master_.reset(master);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  enableUtf8Input(master);
  pid_ = pid;
  started_ = true;
  readBuffer_.resize(readLimit);
  watchOutput();
  childWatch_ = Glib::signal_child_watch().connect([this](GPid, int status) { onChildExit(status); }, pid);
  return std::nullopt;
}

void PTYProcess::watchOutput() {
  readWatch_ = Glib::signal_io().connect([this](Glib::IOCondition) { return onReadable(); }, master_.get(),
                                         Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP |
                                             Glib::IOCondition::IO_ERR);
}

bool PTYProcess::onReadable() {
  std::size_t filled = 0;
  bool ended = false;
  while (filled < readBuffer_.size()) {
    const ssize_t n = ::read(master_.get(), readBuffer_.data() + filled, readBuffer_.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN: drained for now. EIO (every slave descriptor closed) or
      // anything else: the output is over.
      ended = !(n < 0 && errno == EAGAIN);
      break;
    }
  }
  if (filled > 0) onOutput_(std::span<const std::uint8_t>(readBuffer_.data(), filled));
  if (!ended) return true;
  readWatch_.disconnect();
  endOutput();
  return false;
}

void PTYProcess::endOutput() {
  outputEnded_ = true;
  if (reaped_) finish();
}

void PTYProcess::onChildExit(int status) {
  pid_ = 0;
  reaped_ = true;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  pendingInput_.clear();
  pendingOffset_ = 0;
  writeWatch_.disconnect();
  if (outputEnded_) {
    finish();
  } else if (!paused_) {
    armDrainTimer();
  }
}

// A paused reader is not timed: what the child wrote before its exit still
// waits in the terminal and is read on resume.
void PTYProcess::armDrainTimer() {
  drainTimer_ = Glib::signal_timeout().connect(
      [this] {
        finish();
        return false;
      },
      drainMilliseconds);
}

void PTYProcess::finish() {
  if (finished_) return;
  finished_ = true;
  readWatch_.disconnect();
  drainTimer_.disconnect();
  master_.reset();
  onExit_(exitCode_);
}

void PTYProcess::write(std::span<const std::uint8_t> bytes) {
  if (pid_ <= 0 || !master_ || bytes.empty()) return;
  pendingInput_.insert(pendingInput_.end(), bytes.begin(), bytes.end());
  if (!writeWatch_.connected()) flushInput();
}

void PTYProcess::flushInput() {
  while (pendingOffset_ < pendingInput_.size()) {
    const ssize_t n = ::write(master_.get(), pendingInput_.data() + pendingOffset_, pendingInput_.size() - pendingOffset_);
    if (n > 0) {
      pendingOffset_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!writeWatch_.connected()) {
        writeWatch_ = Glib::signal_io().connect([this](Glib::IOCondition) { return onWritable(); }, master_.get(),
                                                Glib::IOCondition::IO_OUT);
      }
      return;
    } else {
      break;  // the terminal is gone; the input has nowhere to go
    }
  }
  pendingInput_.clear();
  pendingOffset_ = 0;
  writeWatch_.disconnect();
}

bool PTYProcess::onWritable() {
  flushInput();
  return writeWatch_.connected();
}

void PTYProcess::setWindowSize(const winsize& size) {
  if (pid_ > 0 && master_) ioctl(master_.get(), TIOCSWINSZ, &size);
}

void PTYProcess::terminate() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

void PTYProcess::pauseReading() {
  if (paused_) return;
  paused_ = true;
  readWatch_.disconnect();
  drainTimer_.disconnect();
}

void PTYProcess::resumeReading() {
  if (!paused_) return;
  paused_ = false;
  if (finished_ || !master_) return;
  if (!outputEnded_) watchOutput();
  if (reaped_ && !outputEnded_) armDrainTimer();
}

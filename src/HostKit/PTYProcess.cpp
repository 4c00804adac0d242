#include "PTYProcess.h"

#include "base/PostTask.h"

#include <glibmm/main.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Up to this much is read per readiness event and handed on as one chunk.
constexpr std::size_t readLimit = 256 * 1024;
// How long output is still read after the child was reaped.
constexpr unsigned drainMilliseconds = 500;
// Written input at the front of the pending bytes is dropped once it is
// both this large and most of them, so a slow reader does not keep it all.
constexpr std::size_t inputCompactionThreshold = 1024 * 1024;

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

// Shared by the reader thread and the main loop; `chunk` belongs to the main
// loop while `inFlight` is set, to the reader otherwise.
struct PTYProcess::Reader {
  std::mutex mutex;
  std::condition_variable changed;
  bool inFlight = false;
  bool ended = false;
  bool stop = false;
  Bytes chunk;
  UniqueFd wake;                // an eventfd that interrupts the reader's poll
  PTYProcess* owner = nullptr;  // main loop only; none once the reader is stopped
  Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::get_default();
  std::thread thread;

  static void run(const std::shared_ptr<Reader>& self, int master);
  static bool handOver(const std::shared_ptr<Reader>& self, const std::uint8_t* bytes, std::size_t size, bool end);
  static void post(const std::shared_ptr<Reader>& self);
};

void PTYProcess::Reader::run(const std::shared_ptr<Reader>& self, int master) {
  Bytes buffer(readLimit);
  bool end = false;
  while (!end) {
    pollfd ready[2] = {{master, POLLIN, 0}, {self->wake.get(), POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      end = true;
    }
    if (ready[1].revents != 0) return;  // stopped
    std::size_t filled = 0;
    while (!end && filled < buffer.size()) {
      const ssize_t n = ::read(master, buffer.data() + filled, buffer.size() - filled);
      if (n > 0) {
        filled += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        break;
      } else {
        end = true;  // EIO: every slave descriptor is closed; the output is over
      }
    }
    if ((filled > 0 || end) && !handOver(self, buffer.data(), filled, end)) return;
  }
}

// Waits until the main loop has released the previous chunk, then hands it
// this one. False once the reader is stopped.
bool PTYProcess::Reader::handOver(const std::shared_ptr<Reader>& self, const std::uint8_t* bytes, std::size_t size,
                                  bool end) {
  std::unique_lock lock(self->mutex);
  self->changed.wait(lock, [&] { return !self->inFlight || self->stop; });
  if (self->stop) return false;
  self->chunk.assign(bytes, bytes + size);
  self->ended = end;
  self->inFlight = true;
  lock.unlock();
  post(self);
  return true;
}

// Queues onChunk() on the main loop, unless the reader is gone by then.
void PTYProcess::Reader::post(const std::shared_ptr<Reader>& self) {
  postTask(self->context, "PTYProcess: output", std::weak_ptr<Reader>(self), [](Reader& reader) {
    if (reader.owner != nullptr) reader.owner->onChunk();
  });
}

PTYProcess::PTYProcess(OutputHandler onOutput, ExitHandler onExit)
    : onOutput_(std::move(onOutput)), onExit_(std::move(onExit)) {}

PTYProcess::~PTYProcess() {
  stopReader();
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
  if (auto failure = startReader()) {
    abandonChild();
    return failure;
  }
  started_ = true;
  childWatch_ = Glib::signal_child_watch().connect([this](GPid, int status) { onChildExit(status); }, pid);
  return std::nullopt;
}

// Without its wake-up descriptor the reader could not be stopped, and
// without its thread nothing would read: either is a failed start.
std::optional<std::string> PTYProcess::startReader() {
  auto reader = std::make_shared<Reader>();
  reader->owner = this;
  reader->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!reader->wake) return std::string("cannot make the terminal reader's wake-up descriptor: ") + std::strerror(errno);
  try {
    reader->thread = std::thread([reader, master = master_.get()] { Reader::run(reader, master); });
  } catch (const std::system_error& error) {
    return std::string("cannot start the terminal reader: ") + error.what();
  }
  reader_ = std::move(reader);
  return std::nullopt;
}

// A child whose terminal nobody would read is ended and reaped at once.
void PTYProcess::abandonChild() {
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
  master_.reset();
}

// Runs on the main loop; afterwards no chunk reaches onChunk().
void PTYProcess::stopReader() {
  if (!reader_) return;
  {
    std::lock_guard lock(reader_->mutex);
    reader_->stop = true;
  }
  reader_->changed.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto woken = ::write(reader_->wake.get(), &one, sizeof one);
  if (reader_->thread.joinable()) reader_->thread.join();
  reader_->owner = nullptr;
  reader_.reset();
}

void PTYProcess::onChunk() {
  // The reader leaves `chunk` alone until it is released.
  if (!reader_->chunk.empty()) onOutput_(std::span<const std::uint8_t>(reader_->chunk));
  if (!reader_ || finished_) return;
  if (reader_->ended) {
    endOutput();
  } else if (paused_) {
    chunkHeld_ = true;
  } else {
    releaseChunk();
  }
}

void PTYProcess::releaseChunk() {
  chunkHeld_ = false;
  {
    std::lock_guard lock(reader_->mutex);
    reader_->inFlight = false;
  }
  reader_->changed.notify_all();
}

void PTYProcess::endOutput() {
  outputEnded_ = true;
  if (reaped_) finish();
}

void PTYProcess::onChildExit(int status) {
  pid_ = 0;
  reaped_ = true;
  if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  dropPendingInput();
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
  stopReader();
  drainTimer_.disconnect();
  master_.reset();
  onExit_(exitCode_);
}

void PTYProcess::write(std::span<const std::uint8_t> bytes) {
  if (pid_ <= 0 || !master_ || bytes.empty()) return;
  if (pendingInput_.size() - pendingOffset_ + bytes.size() > maxPendingInput) {
    reportInputLoss(InputLoss::notRead);
    return;
  }
  pendingInput_.insert(pendingInput_.end(), bytes.begin(), bytes.end());
  if (!writeWatch_.connected()) flushInput();
}

void PTYProcess::flushInput() {
  while (pendingOffset_ < pendingInput_.size()) {
    const ssize_t n = ::write(master_.get(), pendingInput_.data() + pendingOffset_, pendingInput_.size() - pendingOffset_);
    if (n > 0) {
      pendingOffset_ += static_cast<std::size_t>(n);
      inputLossReported_ = false;  // the program reads again: a later loss is news
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (pendingOffset_ >= inputCompactionThreshold && pendingOffset_ * 2 >= pendingInput_.size()) {
        pendingInput_.erase(pendingInput_.begin(), pendingInput_.begin() + static_cast<std::ptrdiff_t>(pendingOffset_));
        pendingOffset_ = 0;
      }
      if (!writeWatch_.connected()) {
        // Hang-up and error too: a hung-up terminal never becomes writable,
        // and a watch for writability alone would fire at once for ever.
        writeWatch_ = Glib::signal_io().connect(
            [this](Glib::IOCondition condition) { return onWritable(condition); }, master_.get(),
            Glib::IOCondition::IO_OUT | Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR);
      }
      return;
    } else {
      // The terminal is gone; the input has nowhere to go.
      dropPendingInput();
      reportInputLoss(InputLoss::hungUp);
      return;
    }
  }
  dropPendingInput();
}

bool PTYProcess::onWritable(Glib::IOCondition condition) {
  const bool hungUp = (condition & (Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR)) != Glib::IOCondition{};
  if (hungUp && (condition & Glib::IOCondition::IO_OUT) == Glib::IOCondition{}) {
    dropPendingInput();
    reportInputLoss(InputLoss::hungUp);
    return false;
  }
  flushInput();
  return writeWatch_.connected();
}

// Gives the memory back as well: the pending bytes may have been many.
void PTYProcess::dropPendingInput() {
  Bytes().swap(pendingInput_);
  pendingOffset_ = 0;
  writeWatch_.disconnect();
}

void PTYProcess::reportInputLoss(InputLoss loss) {
  if (std::exchange(inputLossReported_, true)) return;
  if (onInputLost) onInputLost(loss);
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
  drainTimer_.disconnect();
}

void PTYProcess::resumeReading() {
  if (!paused_) return;
  paused_ = false;
  if (finished_ || !reader_) return;
  if (chunkHeld_) releaseChunk();
  if (reaped_ && !outputEnded_) armDrainTimer();
}

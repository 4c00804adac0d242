#include "PTYProcess.h"

#include "base/MainLoopSources.h"
#include "base/StallDetector.h"

#include <glibmm/main.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Up to this much is read per readiness event and handed on as one chunk.
// Its message (a third larger, as base64) is small enough for glibc to take
// from memory it keeps rather than mapping (or trimming and growing) its
// heap for each one, and a chunk stays in the cache from the read to the
// socket. At 256 KiB the host took 11,000 to 18,000 page faults per 256 MiB
// of output instead of 1,300 to 2,500, and about a third more CPU.
constexpr std::size_t readLimit = 64 * 1024;
/// Less than this from the first read is taken to be all there is.
constexpr std::size_t smallOutput = 1024;

// Every terminal is read on the main loop and its chunk handled before the
// next read, so one buffer serves them all; an output handler that runs a
// nested main loop gets a buffer of its own for the reads inside it.
class SharedReadBuffer {
 public:
  SharedReadBuffer() : borrowed_(!std::exchange(taken(), true)) {
    if (!borrowed_) own_.resize(readLimit);
  }
  ~SharedReadBuffer() {
    if (borrowed_) taken() = false;
  }
  SharedReadBuffer(const SharedReadBuffer&) = delete;
  SharedReadBuffer& operator=(const SharedReadBuffer&) = delete;

  std::uint8_t* data() { return borrowed_ ? shared().data() : own_.data(); }

 private:
  static bool& taken() {
    thread_local bool value = false;
    return value;
  }
  static Bytes& shared() {
    thread_local Bytes buffer(readLimit);
    return buffer;
  }

  bool borrowed_;
  Bytes own_;
};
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

// What the child writes to the start report when it cannot become the
// program: the step and its errno, 8 bytes, one write into an empty pipe.
struct ChildReport {
  std::int32_t step;
  std::int32_t error;
};

// Everything the child needs, built before the fork.
struct ChildStart {
  char* const* argv;
  char* const* envp;
  const char* cwd;
  int terminal;  // the pseudo-terminal's slave side
  int report;    // the start report's write end, close-on-exec, above 2
};

[[noreturn]] void failChild(int report, StartFailure::Step step) {
  const ChildReport failure{static_cast<std::int32_t>(step), errno};
  [[maybe_unused]] const ssize_t written = ::write(report, &failure, sizeof failure);
  _exit(127);
}

// The terminal becomes the controlling terminal of a new session and the
// child's 0, 1 and 2.
void takeTerminal(const ChildStart& start) {
  if (setsid() < 0 || ioctl(start.terminal, TIOCSCTTY, 0) < 0) failChild(start.report, StartFailure::Step::terminal);
  for (int target = 0; target <= 2; ++target) {
    if (dup2(start.terminal, target) < 0) failChild(start.report, StartFailure::Step::terminal);
    fcntl(target, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
  }
  if (start.terminal > 2) close(start.terminal);
}

// Runs in the forked child: only async-signal-safe calls from here on. A
// step that fails tells the start report why; a successful exec closes it.
[[noreturn]] void execChild(const ChildStart& start) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  takeTerminal(start);
  // Descriptors the host inherited without close-on-exec stay with the host.
  const auto report = static_cast<unsigned>(start.report);
  if (report > 3) close_range(3, report - 1, 0);
  close_range(report + 1, ~0U, 0);
  if (chdir(start.cwd) != 0) failChild(start.report, StartFailure::Step::folder);
  execve(start.argv[0], start.argv, start.envp);
  failChild(start.report, StartFailure::Step::program);
}

// A pipe whose write end the child keeps until its exec; both ends
// close-on-exec and above 2, where the terminal will not land on them.
std::optional<std::pair<UniqueFd, UniqueFd>> startReportPipe() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  for (UniqueFd* end : {&readEnd, &writeEnd}) {
    if (end->get() > 2) continue;
    UniqueFd moved(fcntl(end->get(), F_DUPFD_CLOEXEC, 3));
    if (!moved) return std::nullopt;
    *end = std::move(moved);
  }
  return std::make_pair(std::move(readEnd), std::move(writeEnd));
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
  auto killer = std::make_shared<sigc::connection>(MainLoopSources::timeout(
      "PTYProcess: kill",
      [pid] {
        ::kill(pid, SIGKILL);
        return false;
      },
      static_cast<unsigned>(delay.count())));
  MainLoopSources::childWatch(
      "PTYProcess: reap", [killer](GPid, int) { killer->disconnect(); }, pid);
}

}  // namespace

PTYProcess::PTYProcess(OutputHandler onOutput, ExitHandler onExit)
    : onOutput_(std::move(onOutput)), onExit_(std::move(onExit)) {}

PTYProcess::~PTYProcess() {
  readWatch_.disconnect();
  writeWatch_.disconnect();
  childWatch_.disconnect();
  drainTimer_.disconnect();
  startReportWatch_.disconnect();
  if (pid_ > 0) reapInBackground(pid_, killDelay);
}

std::optional<StartFailure> PTYProcess::start(const std::vector<std::string>& argv,
                                              const std::vector<std::string>& environment, const std::string& cwd,
                                              const winsize& size) {
  if (argv.empty()) return StartFailure::of(StartFailure::Step::program, ENOENT, argv, environment, cwd);
  const auto failure = [&](StartFailure::Step step) { return StartFailure::of(step, errno, argv, environment, cwd); };
  // Everything the child needs is built before the fork.
  const std::vector<char*> args = cStrings(argv);
  const std::vector<char*> envp = cStrings(environment);
  winsize initial = size;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &initial) != 0) return failure(StartFailure::Step::terminal);
  UniqueFd masterEnd(master);
  UniqueFd terminal(slave);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  auto report = startReportPipe();
  if (!report) return failure(StartFailure::Step::process);
  const ChildStart child{args.data(), envp.data(), cwd.c_str(), terminal.get(), report->second.get()};
  const pid_t pid = fork();
  if (pid < 0) return failure(StartFailure::Step::process);
  if (pid == 0) execChild(child);

  startFacts_ = StartFailure::of(StartFailure::Step::program, 0, argv, environment, cwd);
  startReport_ = std::move(report->first);
  watchStartReport();
  master_ = std::move(masterEnd);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  enableUtf8Input(master);
  pid_ = pid;
  started_ = true;
  if (!paused_) watchOutput();
  childWatch_ = MainLoopSources::childWatch(
      "PTYProcess: child exit", [this](GPid, int status) { onChildExit(status); }, pid);
  // Input that came while the folder was looked at: the terminal keeps it
  // until the program reads.
  if (pendingInput_.size() > pendingOffset_) flushInput();
  return std::nullopt;
}

// Readable once the child exec'd (its end closed: end of file) or wrote why
// it could not; either way the report is read and closed then.
void PTYProcess::watchStartReport() {
  startReportWatch_ = MainLoopSources::io(
      "PTYProcess: start report",
      [this](Glib::IOCondition) {
        readStartReport();
        return static_cast<bool>(startReport_);  // open only while the exec is still to come
      },
      startReport_.get(), Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR);
}

// The child writes its report before it exits, so by its reap the report is
// there to read whatever order the loop saw the two in.
void PTYProcess::readStartReport() {
  if (!startReport_) return;
  ChildReport report{};
  ssize_t n = -1;
  do {
    n = ::read(startReport_.get(), &report, sizeof report);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof report) && startFacts_) {
    startFacts_->step = static_cast<StartFailure::Step>(report.step);
    startFacts_->error = report.error;
    startFailure_ = std::move(startFacts_);
  }
  if (n < 0 && errno == EAGAIN) return;  // the exec is still to come
  startFacts_.reset();
  startReportWatch_.disconnect();
  startReport_.reset();
}

// Hang-up and error too: once every slave descriptor is closed the master
// reports only those, and the read that follows sees the end. The source may
// recurse: nothing here runs a nested loop, and GLib would otherwise take
// its descriptor out of the poll set and put it back around every dispatch,
// waking the loop once more each time.
void PTYProcess::watchOutput() {
  const auto condition = Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP | Glib::IOCondition::IO_ERR;
  auto source = Glib::IOSource::create(master_.get(), condition);
  source->set_can_recurse(true);
  g_source_set_name(source->gobj(), "PTYProcess: read");
  readWatch_ = source->connect([this](Glib::IOCondition) {
    const StallDetector::Timed timed("PTYProcess: read");
    readOutput();
    return true;  // a pause or the end has removed the watch already
  });
  source->attach(Glib::MainContext::get_default());
}

// Reads what the terminal holds, up to readLimit, and hands it on as one
// chunk; the watch calls again while more waits.
void PTYProcess::readOutput() {
  SharedReadBuffer buffer;
  std::size_t filled = 0;
  bool end = false;
  while (!end && filled < readLimit) {
    const ssize_t n = ::read(master_.get(), buffer.data() + filled, readLimit - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
      // A first read of a few bytes (a keystroke's echo, a prompt) took what
      // the program wrote in one go: the read that would find nothing more
      // is left out, and the loop wakes again should more come.
      if (filled < smallOutput) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      end = true;  // EIO: every slave descriptor is closed; the output is over
    }
  }
  if (filled > 0) onOutput_(std::span<const std::uint8_t>(buffer.data(), filled));
  if (end && !finished_) endOutput();
}

void PTYProcess::endOutput() {
  outputEnded_ = true;
  readWatch_.disconnect();
  if (reaped_) finish();
}

void PTYProcess::onChildExit(int status) {
  readStartReport();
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
// waits in the terminal and is read on resume. At the deadline the terminal
// is read once more: under load the timer and the output written before the
// exit can become due in the same turn of the loop, and that output belongs
// before the exit.
void PTYProcess::armDrainTimer() {
  drainTimer_ = MainLoopSources::timeout(
      "PTYProcess: drain",
      [this] {
        if (readWatch_.connected()) readOutput();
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
  if (startFailure_ && onStartFailed) onStartFailed(*startFailure_);
  onExit_(exitCode_);
}

void PTYProcess::write(std::span<const std::uint8_t> bytes) {
  if (reaped_ || abandoned_ || bytes.empty()) return;
  if (pendingInput_.size() - pendingOffset_ + bytes.size() > maxPendingInput) {
    reportInputLoss(InputLoss::notRead);
    return;
  }
  pendingInput_.insert(pendingInput_.end(), bytes.begin(), bytes.end());
  if (started_ && !writeWatch_.connected()) flushInput();
}

void PTYProcess::abandonStart() {
  if (started_ || std::exchange(abandoned_, true)) return;
  const bool waiting = pendingInput_.size() > pendingOffset_;
  dropPendingInput();
  if (waiting) reportInputLoss(InputLoss::notStarted);
}

void PTYProcess::flushInput() {
  while (pendingOffset_ < pendingInput_.size()) {
    const ssize_t n =
        ::write(master_.get(), pendingInput_.data() + pendingOffset_, pendingInput_.size() - pendingOffset_);
    if (n > 0) {
      pendingOffset_ += static_cast<std::size_t>(n);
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
        writeWatch_ = MainLoopSources::io(
            "PTYProcess: write", [this](Glib::IOCondition condition) { return onWritable(condition); }, master_.get(),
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
  // Everything that waited was taken: a later loss is news. A terminal in
  // line mode takes (and drops) some bytes of a full line now and then, so
  // a partial write says nothing about the program reading.
  inputLossReported_ = false;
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
  readWatch_.disconnect();
  drainTimer_.disconnect();
}

void PTYProcess::resumeReading() {
  if (!paused_) return;
  paused_ = false;
  if (!started_ || finished_ || outputEnded_) return;
  watchOutput();
  if (reaped_) armDrainTimer();
}

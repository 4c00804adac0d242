#include "PTYSession.h"

#include "base/MainLoopSources.h"
#include "base/PostTask.h"
#include "base/WorkerThreads.h"

#include <glibmm/main.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

constexpr unsigned terminateDelayMilliseconds = 500;

unsigned short clampDimension(std::int64_t value) {
  return static_cast<unsigned short>(std::clamp<std::int64_t>(value, 0, 65535));
}

winsize makeSize(std::int64_t cols, std::int64_t rows) {
  winsize size{};
  size.ws_col = clampDimension(cols);
  size.ws_row = clampDimension(rows);
  return size;
}

// 0 for a folder, else why it is none (ENOTDIR for another kind of file).
int folderError(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// The folder checks of every session: as many at once as are waiting, since
// a check on a stalled mount holds its thread for the whole stall and must
// not hold up the checks of other folders. Idle threads go back to GLib's.
WorkerThreads& folderChecks() {
  static WorkerThreads threads("PTYSession folder checks", -1);
  return threads;
}

}  // namespace

PTYSession::PTYSession(Token, const Uuid& id, std::string cwd, std::int64_t cols, std::int64_t rows,
                       OutputHandler onOutput, ExitHandler onExit)
    : id_(id),
      cwd_(std::move(cwd)),
      size_(makeSize(cols, rows)),
      onOutput_(std::move(onOutput)),
      onExit_(std::move(onExit)) {}

std::shared_ptr<PTYSession> PTYSession::start(const Uuid& id, const std::string& cwd,
                                              const std::vector<std::string>& argv,
                                              const std::vector<std::string>& environment, std::int64_t cols,
                                              std::int64_t rows, OutputHandler onOutput, ExitHandler onExit) {
  auto session = std::make_shared<PTYSession>(Token{}, id, cwd, cols, rows, std::move(onOutput), std::move(onExit));
  session->launch(argv, environment);
  return session;
}

void PTYSession::launch(std::vector<std::string> argv, std::vector<std::string> environment) {
  std::weak_ptr<PTYSession> weak = weak_from_this();
  process_ = std::make_unique<PTYProcess>(
      [weak](std::span<const std::uint8_t> chunk) {
        if (auto self = weak.lock()) self->handleOutput(chunk);
      },
      [weak](std::optional<std::int32_t> exitCode) {
        if (auto self = weak.lock()) self->handleExit(exitCode);
      });
  process_->onInputLost = [weak](PTYProcess::InputLoss loss) {
    if (auto self = weak.lock(); self && self->onInputLost) self->onInputLost(*self, loss);
  };
  // A child that never became its program says why where its output would have been.
  process_->onStartFailed = [weak](const StartFailure& failure) {
    if (auto self = weak.lock()) self->handleOutput(toBytes(failure.notice()));
  };
  folderChecks().run(
      "PTYSession: folder check", weak, [cwd = cwd_] { return folderError(cwd); },
      [argv = std::move(argv), environment = std::move(environment)](PTYSession& self, int error) {
        self.launchIn(error, argv, environment);
      });
}

void PTYSession::launchIn(int folderError, const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment) {
  starting_ = false;
  if (!running_) return;  // terminated meanwhile
  if (folderError != 0) {
    reportFailedStart(StartFailure::of(StartFailure::Step::folder, folderError, argv, environment, cwd_));
  } else if (auto failure = process_->start(argv, environment, cwd_, size_)) {
    reportFailedStart(std::move(*failure));
  }
  if (onStarted) onStarted(*this);
}

// The notice goes through the output path, so it also lands in the ring and
// in every later replay; it is delivered from the main loop, after the host
// has answered `started`, at the priority of other sessions' output.
void PTYSession::reportFailedStart(StartFailure failure) {
  running_ = false;
  postTask(Glib::MainContext::get_default(), "PTYSession: failed start",
           [self = shared_from_this(), notice = failure.notice()] {
             self->handleOutput(toBytes(notice));
             self->process_->abandonStart();
             self->onExit_(*self, std::nullopt);
           });
}

HostSessionInfo PTYSession::info() const {
  return HostSessionInfo{.id = id_,
                         .pid = static_cast<std::int32_t>(process_->pid()),
                         .cwd = cwd_,
                         .running = running_,
                         .exitCode = exitCode_};
}

Bytes PTYSession::replay() const {
  Bytes bytes = modes_.preamble();
  const Bytes contents = ring_.contents();
  bytes.insert(bytes.end(), contents.begin(), contents.end());
  return bytes;
}

void PTYSession::handleOutput(std::span<const std::uint8_t> chunk) {
  ring_.append(chunk, [this](std::span<const std::uint8_t> evicted) { modes_.feed(evicted); });
  onOutput_(*this, chunk);
}

void PTYSession::handleExit(std::optional<std::int32_t> exitCode) {
  if (!running_) return;
  running_ = false;
  exitCode_ = exitCode;
  onExit_(*this, exitCode);
}

void PTYSession::write(std::span<const std::uint8_t> bytes) { process_->write(bytes); }

void PTYSession::resize(std::int64_t cols, std::int64_t rows) {
  if (!running_) return;
  size_ = makeSize(cols, rows);
  process_->setWindowSize(size_);
  if (process_->pid() > 0) ::kill(process_->pid(), SIGWINCH);
}

void PTYSession::terminate() {
  if (!running_) return;
  running_ = false;
  if (starting_) process_->abandonStart();
  if (process_->pid() > 0) ::kill(process_->pid(), SIGHUP);
  auto self = shared_from_this();
  MainLoopSources::timeoutOnce(
      "PTYSession: terminate", [self] { self->process_->terminate(); }, terminateDelayMilliseconds);
}

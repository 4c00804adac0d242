#pragma once
// One child process on its own pseudo-terminal: starts it, reads its output,
// writes its input, resizes and signals it, and reports its exit. Owned by
// one PTYSession; everything runs on the default GLib main context (the
// host's main loop).
//
// The master is read from the main loop when it is readable, up to 64 KiB
// per turn into one buffer that every session shares, and handed to
// onOutput before the next read: a keystroke's echo goes out in the same
// turn that reads it, and a busy host slows the reading (and the child)
// instead of piling output up. The kernel keeps what the child writes
// meanwhile.
//
// The exit is reported once, after the child was reaped and the output that
// followed it was delivered: when the master reads end of output (EIO), or
// 0.5 s of reading after the reap, since a background job of the child may
// keep the terminal open; what the terminal holds then is read once more.
// Then reading stops and the master is closed.

#include "StartFailure.h"
#include "base/Bytes.h"
#include "base/ScopedConnection.h"
#include "base/UniqueFd.h"

#include <glibmm/iochannel.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class PTYProcess {
 public:
  /// Why input for the terminal was lost.
  enum class InputLoss {
    /// Refused: the program has not read the most input that may wait for it.
    notRead,
    /// Dropped: the terminal hung up (no process holds it open any more).
    hungUp,
    /// Dropped: the program never started (see abandonStart).
    notStarted,
  };

  using OutputHandler = std::function<void(std::span<const std::uint8_t>)>;
  /// The exit status when the child exited normally; none when a signal ended it.
  using ExitHandler = std::function<void(std::optional<std::int32_t>)>;

  PTYProcess(OutputHandler onOutput, ExitHandler onExit);
  /// A child not yet reaped gets SIGTERM now and SIGKILL `killDelay` later if
  /// it still lives; it is reaped in the background. No callback runs any more.
  ~PTYProcess();
  PTYProcess(const PTYProcess&) = delete;
  PTYProcess& operator=(const PTYProcess&) = delete;

  /// Opens a pseudo-terminal of `size` and runs `argv[0]` (a path: no search)
  /// with `argv` and exactly `environment` in `cwd`. The child starts with
  /// default signal dispositions, an empty signal mask and no descriptor but
  /// the terminal as 0, 1 and 2. When a step between the fork and the
  /// program fails (the terminal, the folder, the exec) the child exits with
  /// status 127 and tells why over a close-on-exec pipe: onStartFailed hears
  /// it just before the exit is reported. Returns why when no child could be
  /// made, else none.
  std::optional<StartFailure> start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                    const std::string& cwd, const winsize& size);
  /// Told, just before onExit, why a child never became its program; main context.
  std::function<void(const StartFailure&)> onStartFailed;

  /// From a successful start until the exit has been reported.
  bool running() const { return started_ && !finished_; }
  /// The child's id while it lives; 0 before, after a failed start and from its reap on.
  pid_t pid() const { return pid_; }

  /// The most input that may wait for a program that does not read it.
  static constexpr std::size_t maxPendingInput = 16 * 1024 * 1024;

  /// Queues bytes for the terminal, written in call order while the child
  /// lives; what comes before start() waits for the child and goes to it
  /// first. Dropped without a report once the child was reaped. Refused
  /// whole when it would make more than maxPendingInput wait; all that waits
  /// is dropped when the terminal hangs up or no child is to start. Each
  /// loss is told to onInputLost, once until everything that waited has been
  /// written.
  void write(std::span<const std::uint8_t> bytes);
  /// No child is to start (its folder is missing, the start failed or its
  /// session ended first): what waits for it is dropped and told as lost,
  /// and later input is dropped without a report.
  void abandonStart();

  /// Told when input is refused or dropped; main context.
  std::function<void(InputLoss)> onInputLost;
  void setWindowSize(const winsize& size);
  /// SIGTERM to the child while it lives.
  void terminate();

  /// Stops and resumes reading the terminal; the child blocks once the
  /// kernel's buffer is full, and nothing is lost.
  void pauseReading();
  void resumeReading();

  /// How long a released child that is still alive has between SIGTERM and SIGKILL.
  std::chrono::milliseconds killDelay{3000};

 private:
  void watchStartReport();
  void readStartReport();
  void watchOutput();
  void readOutput();
  bool onWritable(Glib::IOCondition condition);
  void flushInput();
  void dropPendingInput();
  void reportInputLoss(InputLoss loss);
  void onChildExit(int status);
  void endOutput();
  void armDrainTimer();
  void finish();

  OutputHandler onOutput_;
  ExitHandler onExit_;
  Bytes pendingInput_;
  std::size_t pendingOffset_ = 0;  // written bytes at the front of pendingInput_
  bool inputLossReported_ = false;
  pid_t pid_ = 0;
  std::optional<std::int32_t> exitCode_;
  bool started_ = false;
  bool abandoned_ = false;
  bool reaped_ = false;
  bool outputEnded_ = false;
  bool finished_ = false;
  bool paused_ = false;
  UniqueFd master_;
  // The read end of the child's start report, until its exec or its failure.
  UniqueFd startReport_;
  std::optional<StartFailure> startFacts_;    // what a failure would name, while the report is open
  std::optional<StartFailure> startFailure_;  // why the child never became its program
  // Declared after the descriptors they watch, so they go first.
  ScopedConnection startReportWatch_;
  ScopedConnection readWatch_;
  ScopedConnection writeWatch_;
  ScopedConnection childWatch_;
  ScopedConnection drainTimer_;
};

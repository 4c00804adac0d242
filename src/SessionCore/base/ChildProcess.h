#pragma once
// Running a helper program to its end with a time limit: git, and the GitLab
// client. The child leads a process group of its own, reads the null device,
// writes its errors there (or to a pipe whose last part is kept, when asked),
// and its output comes back whole, or is handed on as it arrives (for output
// worth working on while the child still runs). A
// child not done in time, or one that prints more than the limit, is killed
// together with everything it started; the group is signalled only before
// the child is reaped, so a pid the system has given to another process is
// never hit. The child, and every process it starts, runs under bounds on
// the memory it allocates and its processor time (Limits), which the system
// keeps even for a process that leaves the child's group. Blocks the calling
// thread for at most the time limit; any thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ChildProcess {

/// The memory a child and each process it starts may allocate (heap and
/// private writable mappings; files mapped to be read, such as git's packs,
/// are not counted). Enough for git in a large repository: it keeps its
/// index, and for a diff both sides of one file, in memory, and reads no
/// file over 512 MiB for a diff (core.bigFileThreshold), so 2 GiB holds
/// the largest diff it makes beside the index of a few million files. A
/// repository naming an endless file in a setting git reads whole stops
/// there instead of taking all the machine's memory.
inline constexpr std::size_t defaultMemory = std::size_t{2} << 30;

struct Limits {
  /// Covers starting, reading the output and the exit.
  std::chrono::milliseconds timeout{10'000};
  /// More output than this is a failure.
  std::size_t outputLimit = 64 * 1024 * 1024;
  /// See defaultMemory; 0 for no bound.
  std::size_t memory = defaultMemory;
  /// Processor time of each process; zero for the time limit on every
  /// processor, which the child itself never reaches: the bound is for
  /// what it starts that leaves its process group and so outlives the
  /// time limit's kill.
  std::chrono::seconds processorTime{0};
};

/// What the child gets beyond its arguments.
struct Options {
  /// "NAME=value" entries set over this process's environment.
  std::vector<std::string> environment{};
  /// Keep the end of the child's standard error (its last `keptErrorBytes`).
  bool keepErrors = false;
  /// Names of variables of this process's environment the child goes
  /// without (a token meant for another program or host).
  std::vector<std::string> withheld{};
  /// Descriptors the child gets as 3, 4, ... (Spawn::Options).
  std::vector<int> handedDescriptors{};
};

inline constexpr std::size_t keptErrorBytes = 4096;

struct Result {
  /// The exit code; absent when the program could not start, was killed by
  /// a signal, or had to be ended (time limit, output limit).
  std::optional<int> exitCode;
  std::string output;
  /// The end of its standard error, when kept.
  std::string errors;
  /// Ended because the time limit passed.
  bool timedOut = false;
  /// Ended by the system when its processor time passed the bound.
  bool overProcessorTime = false;
  /// The signal that ended it, when one did and it was not ended here.
  std::optional<int> signal;

  bool succeeded() const { return exitCode == 0; }
};

/// Where output goes as it arrives, in pieces as the pipe gives them.
using OutputSink = std::function<void(std::string_view)>;

/// Runs `argv[0]` (a path; no search) with `argv` and this process's
/// environment (with `options`' entries) and folder. With `onOutput`, the
/// output goes there while the child still writes (the result's output stays
/// empty); time spent there counts toward the time limit.
Result run(const std::vector<std::string>& argv, const Limits& limits, const OutputSink& onOutput = nullptr,
           const Options& options = {});

}  // namespace ChildProcess

#pragma once
// Starting a program as a child process, the one way the core does it (the
// host's sessions, which need a pseudo-terminal, fork on their own). The
// child gets exactly the three standard descriptors, an empty signal mask
// and default signal handling; it runs in this process's folder, with its
// environment unless another is given. It ends with this process (the
// kernel kills it when this process ends, however it ends), unless it leads
// a session of its own. Reaping it is the caller's business. Any thread;
// the calling thread must outlive the child or wait for it, as the kernel
// ties the child to the thread that started it.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Spawn {

inline constexpr std::size_t maxHandedDescriptors = 4;

struct Options {
  /// The child's standard output; -1 for the null device. Standard input is
  /// the null device.
  int standardOutput = -1;
  /// The child's standard error; -1 for the null device.
  int standardError = -1;
  /// Descriptors of this process the child gets as 3, 4, ... in this order
  /// (at most maxHandedDescriptors): what it reads by a name such as
  /// /proc/self/fd/3.
  std::vector<int> handedDescriptors{};
  /// Lead a process group of its own, so that the child can be ended with
  /// everything it started.
  bool ownProcessGroup = false;
  /// Lead a session of its own, without a controlling terminal, and outlive
  /// this process and its session: for the session host and what replaces
  /// the app. Every other child ends with this process.
  bool ownSession = false;
  /// "NAME=value" entries; none for this process's own environment.
  std::optional<std::vector<std::string>> environment;
  /// Bounds on what the child (and each process it starts) may take; 0 for
  /// none. Lower bounds this process already has stay. Memory is counted as
  /// RLIMIT_DATA counts it: the heap and private writable mappings, not
  /// files mapped to be read; an allocation past it fails. Past the
  /// processor time the child gets SIGXCPU, and SIGKILL a second later.
  std::size_t memoryBytes = 0;
  unsigned processorSeconds = 0;
};

/// Starts `argv[0]` (a path: no search) with `argv`. Throws std::system_error
/// when no child could be made or the program could not be run.
pid_t start(const std::vector<std::string>& argv, const Options& options);

}  // namespace Spawn

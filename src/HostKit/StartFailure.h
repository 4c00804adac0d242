#pragma once
// Why a session's program never ran: the step between the fork and the
// program that failed, the system's error number, and what the notice needs
// to say it plainly. PTYProcess's child reports the step and error over a
// pipe; the session's folder check reports its own. Value record and its
// text; no state, any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StartFailure {
  enum class Step : std::int32_t {
    /// The pseudo-terminal could not be opened, or made the child's own.
    terminal,
    /// No child process could be made.
    process,
    /// The session's folder is missing, not a folder, or cannot be entered.
    folder,
    /// The program itself could not be executed.
    program,
  };

  Step step = Step::program;
  int error = 0;  // errno
  std::string program;
  std::string folder;
  /// The length of the longest argument, and of the arguments and
  /// environment together; the system limits both.
  std::size_t longestArgument = 0;
  std::size_t argumentBytes = 0;

  bool operator==(const StartFailure&) const = default;

  /// The facts of starting `argv` with `environment` in `folder` that a
  /// failure of `step` with `error` names.
  static StartFailure of(Step step, int error, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& folder);

  /// One line for the session's terminal: "parlowen: " and why, then CR LF.
  std::string notice() const;
};

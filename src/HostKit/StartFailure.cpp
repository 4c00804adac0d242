/*
 * Turns a failed start into one line for the session's terminal. `of` gathers the facts: the
 * program, the folder and the argument sizes. `notice` picks a reason by step; folder and program
 * failures go to helpers that put common errno values in plain words and fall back to strerror.
 * The argument sizes matter only for E2BIG, where the longest argument is weighed against the
 * per-string limit to tell which limit was hit.
 */
#include "StartFailure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The kernel takes no single argument or environment entry longer than 32
// pages (MAX_ARG_STRLEN), whatever room the whole list has.
std::size_t argumentLimit() {
  // sysconf gives -1 when it cannot tell; a 4096-byte page is then assumed, which makes a 128 KiB
  // limit.
  const long page = ::sysconf(_SC_PAGESIZE);
  return 32 * static_cast<std::size_t>(page > 0 ? page : 4096);
}

// Rounds up, so 1 byte reads "1 KiB" and 1025 bytes "2 KiB".
std::string kibibytes(std::size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; }

std::string systemText(int error) { return std::strerror(error); }

std::string folderReason(const StartFailure& failure) {
  switch (failure.error) {
    case ENOENT:
      return "folder not found: " + failure.folder;
    case ENOTDIR:
      return "not a folder: " + failure.folder;
    case EACCES:
      return "the folder " + failure.folder + " cannot be entered: permission denied";
    default:
      return "the folder " + failure.folder + " cannot be entered: " + systemText(failure.error);
  }
}

std::string programReason(const StartFailure& failure) {
  switch (failure.error) {
    case ENOENT:
      return "it or its interpreter was not found";
    case EACCES:
      return "permission denied (it is not executable, or its file system does not allow programs)";
    case ENOEXEC:
      return "it is not a program this system can run";
    case E2BIG:
      // An argument at or over the per-string limit explains the E2BIG; otherwise the whole list
      // is blamed.
      if (failure.longestArgument >= argumentLimit()) {
        return "one of its arguments is " + kibibytes(failure.longestArgument) + ", more than the " +
               kibibytes(argumentLimit()) + " the system takes for one";
      }
      return "its arguments and environment (" + kibibytes(failure.argumentBytes) + ") are more than the system takes";
    default:
      return systemText(failure.error);
  }
}

}  // namespace

StartFailure StartFailure::of(Step step, int error, const std::vector<std::string>& argv,
                              const std::vector<std::string>& environment, const std::string& folder) {
  StartFailure failure;
  failure.step = step;
  failure.error = error;
  failure.folder = folder;
  // An empty argv leaves the program name empty in the notice.
  if (!argv.empty()) failure.program = argv.front();
  for (const auto* words : {&argv, &environment}) {
    for (const std::string& word : *words) {
      // Each with its terminating zero and its pointer, as the kernel counts.
      failure.longestArgument = std::max(failure.longestArgument, word.size() + 1);
      // On a 64-bit system, "ls" counts 3 toward the longest and 3 + 8 = 11 toward the total.
      failure.argumentBytes += word.size() + 1 + sizeof(char*);
    }
  }
  return failure;
}

std::string StartFailure::notice() const {
  std::string reason;
  switch (step) {
    case Step::terminal:
      reason = "could not give " + program + " a terminal: " + systemText(error);
      break;
    case Step::process:
      reason = "could not start " + program + ": no process could be made: " + systemText(error);
      break;
    case Step::folder:
      reason = folderReason(*this);
      break;
    case Step::program:
      reason = "could not start " + program + ": " + programReason(*this);
      break;
  }
  // CR LF, since these bytes reach the client's terminal as raw output, where LF alone would not
  // return the cursor.
  return "parlowen: " + reason + "\r\n";
}

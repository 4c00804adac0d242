#pragma once
// Runs a program to its end from a test, with a given standard input, and
// returns what it printed on standard output.

#include <string>
#include <vector>

struct ProcessResult {
  /// The wait status decoded: the exit code, or -1 when it did not exit.
  int exitCode = -1;
  std::string output;
};

/// Runs `argv` (argv[0] a path) in `workDir` (the current folder when empty)
/// with `input` on standard input; standard error is inherited.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = {},
                         const std::string& workDir = {});

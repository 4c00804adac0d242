#pragma once
// A program that the code under test starts (a host, glab) given variables of
// its own: a script that adds them to the environment it inherits and execs
// the program in the same process. The test process's own environment stays
// as it is; it may not change once threads run (see TestMain.cpp).

#include <filesystem>
#include <map>
#include <string>

/// Writes the executable script `script`, which runs `program` with its
/// arguments and `variables` in its environment; returns `script`.
std::filesystem::path programWithEnvironment(const std::filesystem::path& script, const std::filesystem::path& program,
                                             const std::map<std::string, std::string>& variables);

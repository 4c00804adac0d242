/*
 * Builds a sh script that exports the given variables, each value single-quoted, then execs the
 * program with the script's own arguments, so the program replaces the shell in the same process.
 * The script's folder is created first and the file gets mode 0755.
 */
#include "ProgramWithEnvironment.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace {

// One word for sh, whatever it holds.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // Each single quote ends the quoted span, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool isVariableName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path programWithEnvironment(const std::filesystem::path& script, const std::filesystem::path& program,
                                             const std::map<std::string, std::string>& variables) {
  std::string text = "#!/bin/sh\n";
  for (const auto& [name, value] : variables) {
    // A name such as 1X or A-B throws here, before anything is written.
    if (!isVariableName(name)) throw std::invalid_argument("not a variable name: " + name);
    text += "export " + name + "=" + quoted(value) + "\n";
  }
  text += "exec " + quoted(program.string()) + " \"$@\"\n";
  std::filesystem::create_directories(script.parent_path());
  // Closed on exec: a child forked meanwhile must not hold the script open
  // for writing, or running it fails with ETXTBSY.
  const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + script.string());
  // A short write counts as a failure; the descriptor is closed either way before throwing.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + script.string());
  return script;
}

#include "agent/ProcessFacts.h"

#include "base/Files.h"
#include "base/Utf8.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace ProcessFacts {

namespace {

// The /proc files read here (comm, stat) are a line each.
constexpr std::size_t largestProcFile = 64 * 1024;

std::string procFile(std::int32_t pid, const char* name) {
  return Files::read("/proc/" + std::to_string(pid) + "/" + name, largestProcFile).value_or("");
}

std::optional<std::int32_t> parseInt(std::string_view text) {
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The "btime" line of /proc/stat: when the system booted, Unix seconds.
/// It does not change while the system runs, so it is read once.
std::optional<double> bootTime() {
  static const std::optional<double> booted = []() -> std::optional<double> {
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("btime ", 0) != 0) continue;
      std::uint64_t seconds = 0;
      std::string_view digits = std::string_view(line).substr(6);
      auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
      if (error != std::errc()) return std::nullopt;
      return static_cast<double>(seconds);
    }
    return std::nullopt;
  }();
  return booted;
}

/// Every process id /proc lists, in its order; empty when it cannot be read.
std::vector<std::int32_t> allPids() {
  std::vector<std::int32_t> pids;
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc", error);
  if (error) return pids;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (auto pid = parseInt(it->path().filename().native())) pids.push_back(*pid);
  }
  return pids;
}

/// The process's name (its comm), absent when the process is gone.
std::optional<std::string> processName(std::int32_t pid) {
  std::string comm = procFile(pid, "comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  if (comm.empty()) return std::nullopt;
  return Utf8::repaired(std::move(comm));
}

/// Whether `pid` descends from `leader`; a chain that ends at 0 or 1 first,
/// or breaks, does not.
bool descendsFrom(std::int32_t pid, std::int32_t leader) {
  std::optional<std::int32_t> parent = parentPid(pid);
  while (parent && *parent >= 2 && *parent != leader) parent = parentPid(*parent);
  return parent && *parent == leader;
}

bool isShell(std::string_view name) { return name == "zsh" || name == "bash" || name == "sh" || name == "fish"; }

/// A name such as 2.1.3: the agent names its process after its version.
bool looksLikeVersion(const std::string& name) {
  auto text = icu::UnicodeString::fromUTF8(name);
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    UChar32 c = text.char32At(i);
    if (c != '.' && u_getNumericValue(c) == U_NO_NUMERIC_VALUE) return false;
  }
  return true;
}

}  // namespace

std::optional<std::int32_t> parentPid(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so
  // the fields start after the last ")".
  std::string stat = procFile(pid, "stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return std::nullopt;
  std::string_view rest(stat);
  rest.remove_prefix(close + 2);  // ") "
  auto stateEnd = rest.find(' ');
  if (stateEnd == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(stateEnd + 1);
  return parseInt(rest.substr(0, rest.find(' ')));
}

std::optional<double> startTime(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  std::string stat = procFile(pid, "stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After ") " come the fields from the third on; the start tick is the 22nd.
  std::string_view rest(stat);
  rest.remove_prefix(std::min(rest.size(), close + 2));
  for (int field = 3; field < 22; ++field) {
    auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(blank + 1);
  }
  std::uint64_t ticks = 0;
  std::string_view digits = rest.substr(0, rest.find(' '));
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ticks);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  const std::optional<double> booted = bootTime();
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!booted || perSecond <= 0) return std::nullopt;
  return *booted + static_cast<double>(ticks) / static_cast<double>(perSecond);
}

std::optional<std::string> runningJob(std::int32_t leader) {
  std::map<std::int32_t, std::string> jobs = runningJobs({leader});
  if (jobs.empty()) return std::nullopt;
  return std::move(jobs.begin()->second);
}

std::map<std::int32_t, std::string> runningJobs(const std::set<std::int32_t>& leaders) {
  std::map<std::int32_t, std::string> jobs;
  // Kernel threads share session 0; a session that has no process yet (pid 0)
  // must not report one of them.
  std::set<std::int32_t> wanted;
  for (std::int32_t leader : leaders) {
    if (leader > 0) wanted.insert(leader);
  }
  if (wanted.empty()) return jobs;
  // One walk of /proc for every leader: a process's session is one call,
  // and only a process in one of the sessions has its parents read.
  for (std::int32_t pid : allPids()) {
    const pid_t session = getsid(pid);
    if (session == pid || !wanted.contains(session) || jobs.contains(session)) continue;
    if (!descendsFrom(pid, session)) continue;
    auto name = processName(pid);
    if (!name || isShell(*name)) continue;
    jobs.emplace(session, looksLikeVersion(*name) ? "Claude" : *name);
  }
  return jobs;
}

}  // namespace ProcessFacts

#pragma once
// Facts about other processes, read from /proc: a process's parent, and the
// job still running inside a terminal session. The session store uses them to
// tie an agent started by hand to its terminal session and to name what a
// disconnect would stop. Stateless; runs on the caller's thread.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace ProcessFacts {

/// The parent of `pid`; absent when /proc does not describe that process.
std::optional<std::int32_t> parentPid(std::int32_t pid);

/// When `pid` started, in seconds since 1970-01-01 UTC (the boot time plus
/// the start tick of /proc/<pid>/stat); absent when either cannot be read.
/// Tells a live process apart from a dead one whose pid was given again.
std::optional<double> startTime(std::int32_t pid);

/// Given the leading shell of a terminal session, the name of a process
/// still running under it in that session: "Claude" for a process whose
/// name is a version number (the agent), absent when only shells run.
std::optional<std::string> runningJob(std::int32_t leader);

/// runningJob for each of `leaders` in one walk of /proc: by leader, the
/// leaders with a job running.
std::map<std::int32_t, std::string> runningJobs(const std::set<std::int32_t>& leaders);

}  // namespace ProcessFacts

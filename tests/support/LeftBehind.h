#pragma once
// A test ends what it started and removes what it made. Checked as each
// test ends, after its fixture is gone: a process the test started (this
// process's children, and through them every descendant whose parent has
// ended, as this process takes in the orphans below it) that is still
// running fails the test and is ended; so does a temporary folder it
// removed (TempDir) that is there again, which is then removed. What the
// suites' set-up or the program's environments started (shared by several
// tests) is checked the same way once the program has torn them down. Installed by every test
// program's main.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace LeftBehind {

/// Makes this process the reaper of its descendants' orphans and adds the
/// check to GoogleTest's listeners. Before any test runs.
void install();

/// A temporary folder the test removed: it must not be there at the test's
/// end (a process it started may make it again).
void removed(const std::filesystem::path& folder);

/// The processes below `pid` that still run, children before their own.
std::vector<pid_t> descendantsOf(pid_t pid);

/// Waits until none of `pids` runs (an ended one not yet reaped counts as
/// ended); false when one still runs after `limit`.
bool waitUntilEnded(const std::vector<pid_t>& pids, std::chrono::milliseconds limit);

}  // namespace LeftBehind

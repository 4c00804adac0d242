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

#include <filesystem>

namespace LeftBehind {

/// Makes this process the reaper of its descendants' orphans and adds the
/// check to GoogleTest's listeners. Before any test runs.
void install();

/// A temporary folder the test removed: it must not be there at the test's
/// end (a process it started may make it again).
void removed(const std::filesystem::path& folder);

}  // namespace LeftBehind

#pragma once
// Keeps the warnings (g_warning) a test program logs, for tests that check
// what was warned of; other messages go on to GLib's default writer.

#include <string>
#include <vector>

namespace KeptWarnings {

/// Sends the program's warnings to kept() from now on. Once per program,
/// before any thread logs.
void keep();

/// The warnings' messages, oldest first; a test clears it before it acts.
std::vector<std::string>& kept();

}  // namespace KeptWarnings

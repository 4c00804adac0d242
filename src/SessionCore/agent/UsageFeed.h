#pragma once
// The status-line feed: a small shell script that the agent runs as its
// status-line command. It saves the agent's status input (which carries the
// rate limits) to rate-limits.json, then runs the user's own status-line
// command on the same input. The session store installs the script at start
// and passes settingsArgs to every agent it launches. Any thread: the store
// installs the script and sweeps its leftovers on its files' thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace UsageFeed {

/// `text` in single quotes for sh, each ' written as '\''.
std::string shellQuoted(std::string_view text);

/// The feed script that saves to `dataFile`.
std::string script(const std::string& dataFile);

/// Writes the script to `at` atomically with mode 0755 (AtomicFile: through
/// a link, too); throws std::system_error when its folder is missing or the
/// file system refuses.
void install(const std::filesystem::path& at, const std::string& dataFile);

/// Removes the temporary files the script left beside `dataFile` (a run
/// that could not write, as on a full disk, by a script of an earlier
/// version): regular files named after the data file, ".tmp." and the
/// script's process id, when no process has that id any more or the file was
/// left over an hour ago. Returns how many went; errors skip.
std::size_t removeLeftovers(const std::filesystem::path& dataFile);

/// "--settings" and a compact JSON text that makes `feed` the agent's
/// status-line command, passing on the user's own command from
/// `userSettings` (only read) as the script's argument.
std::vector<std::string> settingsArgs(const std::string& feed, const std::filesystem::path& userSettings);

}  // namespace UsageFeed

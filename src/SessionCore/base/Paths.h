#pragma once
// Every place on disk the system uses: its support folder (host socket, state
// file, status-line feed script, rate-limits copy) and the agent's folders
// under the home folder. Both programs compute the same support folder, since
// the host inherits the app's environment; that is how they agree on the
// socket. Each value is computed once per process, on first use (thread-safe),
// and never again: later changes of the environment or the current folder have
// no effect. Nothing here creates, checks or deletes anything.

#include <filesystem>
#include <string>
#include <string_view>

namespace Paths {

/// The current user's home folder.
const std::filesystem::path& home();

/// VIZARIZE_VOVORUD_EZU when present (even empty; used unchanged, a relative
/// value taken against the current folder at first use); otherwise
/// $XDG_DATA_HOME/Parlowen, or ~/.local/share/Parlowen when XDG_DATA_HOME is
/// unset, empty or not absolute.
const std::filesystem::path& supportDir();

/// supportDir()/host.sock, as a plain path string.
const std::string& socketPath();
const std::filesystem::path& stateFile();  // supportDir()/state.json
const std::filesystem::path& usageFeed();  // supportDir()/statusline-feed.sh
/// supportDir()/app.lock: held by the one app that uses the folder.
const std::filesystem::path& appLock();
const std::filesystem::path& rateLimits();  // supportDir()/rate-limits.json

const std::filesystem::path& agentSessionsDir();   // ~/.claude/sessions
const std::filesystem::path& claudeProjectsDir();  // ~/.claude/projects
const std::filesystem::path& claudeSettings();     // ~/.claude/settings.json

/// The last component of `path`, ignoring trailing "/"; "/" for the root,
/// and the text itself when it holds no "/". Works on the text alone.
std::string lastComponent(std::string_view path);

/// The name of the variable that overrides the support folder.
inline constexpr const char* supportDirVariable = "VIZARIZE_VOVORUD_EZU";

}  // namespace Paths

#pragma once
// The recipe by which every session process starts: the user's login shell
// runs optional setup words (for instance entering a git worktree) and then
// replaces itself with the session's command, in a fixed environment. The
// agent's own arguments are in agent/AgentLaunch.h. The host calls
// userShell, argv and environment when it spawns a session; the session store
// builds the args and setup words of its `create` message with the rest.
// Stateless; nothing here fails.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Launch {

/// The real user's login shell from the password database; when it is missing
/// or not executable, /bin/bash, else /bin/sh. Looked up on every call.
std::string userShell();

/// `candidate` when it names an executable file, else the first executable of
/// /bin/bash and /bin/sh (/bin/sh when neither is).
std::string shellOr(const std::string& candidate);

/// shell, "-l", "-i", "-c", script, command, setup..., args...: the shell runs
/// the setup words as one command line (a failure ends it with that status)
/// and then execs `command` with `args`; a command it cannot find ends it with
/// status 127 after "parlowen: " notice lines that say where it looked and
/// where the agent CLI comes from. No word is pasted into the script: it
/// reaches them only as quoted positional parameters.
std::vector<std::string> argv(const std::string& shell, const std::string& command,
                              const std::vector<std::string>& args, const std::vector<std::string>& setup);

/// The setup words that create or enter the worktree of `branch` in
/// <parent of root>/<repoName>-worktrees/<branch>. Check the branch with
/// Git::isValidBranchName first: these words take it as given.
std::vector<std::string> worktreeSetup(const std::string& repoName, const std::string& branch, const std::string& root);

/// The variables by which a program reaches the desktop it runs in on Linux
/// (its display, its session bus, its runtime folder) and the agents of the
/// login (ssh's, GnuPG's, the keyring's): a session gets them from the host
/// as they are, so a browser, a clipboard tool or a window opened from a
/// terminal shows on the user's desktop, and ssh and git find the keys. All
/// belong to one login: a new login brings new ones, and the old sockets
/// are gone.
inline constexpr const char* desktopVariables[] = {
    "DISPLAY",       "WAYLAND_DISPLAY",  "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
    "XAUTHORITY",    "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",      "SSH_AUTH_SOCK",
    "SSH_AGENT_PID", "GPG_AGENT_INFO",   "GNOME_KEYRING_CONTROL",
};

/// The LANG of a session whose environment has none: "en_US.UTF-8" when this
/// system has that locale, else "C.UTF-8" (a minimal Debian has no other).
/// Asked of the C library on every call, so a locale installed meanwhile counts.
std::string defaultLanguage();

/// The session environment, "NAME=value" sorted by byte order: HOME, USER,
/// LOGNAME, SHELL, TMPDIR, LANG and the desktopVariables
/// copied when present (LANG `languageWhenAbsent` when not), PATH, TERM and
/// COLORTERM fixed; nothing else.
std::vector<std::string> environment(const std::map<std::string, std::string>& from,
                                     const std::string& languageWhenAbsent);
/// The same, from this process's own environment, with defaultLanguage();
/// with `desktop`, its desktopVariables in place of this process's.
std::vector<std::string> environment(const std::optional<std::map<std::string, std::string>>& desktop = std::nullopt);
/// The desktopVariables this process has.
std::map<std::string, std::string> desktopEnvironment();

}  // namespace Launch

#pragma once
// Starts the swap script that replaces the install folder once the app has
// quit. The script runs in a session of its own (a closing terminal must not
// end it) and outlives the app; its input and output are the null device.
// Main context; does not wait for the script.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace SwapLaunch {

/// The script's environment made from the app's: PATH=/usr/bin:/bin for the
/// script's own commands, the app's PATH kept aside for the new app, and
/// DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN left out (they belonged to
/// this launch). Everything else passes on, so the new app finds the same
/// display, D-Bus, home, language and support folder.
std::vector<std::string> environment(const std::vector<std::string>& appEnvironment);

/// The current process's environment, as NAME=value entries.
std::vector<std::string> ownEnvironment();

/// Starts the script; the launch error's description when it cannot start.
std::optional<std::string> start(pid_t app, const std::filesystem::path& installed, const std::filesystem::path& staged,
                                 const std::filesystem::path& backup, const std::vector<std::string>& environment);

}  // namespace SwapLaunch

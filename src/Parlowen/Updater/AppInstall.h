#pragma once
// Where the running app is installed and whether it can replace itself
// there. The install folder holds bin/Parlowen, bin/parlowen-host, Info.json
// and share/; the update is swapped in by renames, so the folder where
// updates are staged must sit on the same file system. Any thread.

#include <filesystem>
#include <optional>
#include <string>

namespace AppInstall {

/// The parent of the bin/ folder that holds this process's executable
/// (/proc/self/exe); nothing when the executable is not in a folder named
/// bin or has been deleted (replaced under the running process).
std::optional<std::filesystem::path> runningFolder();

/// True when `folder` looks like an install of its own: at its top only bin,
/// share and Info.json (bin and Info.json present), and in bin only the two
/// programs. A build tree, /usr/local or ~/.local never does.
bool hasInstallLayout(const std::filesystem::path& folder);

/// True when an update can be installed over `folder`: a public key is
/// present and not empty, the folder has the install layout, and both it and
/// its parent can be written to.
bool canInstall(const std::optional<std::filesystem::path>& folder, const std::optional<std::string>& publicKey);

/// $XDG_DATA_HOME (or ~/.local/share) for the current user.
std::filesystem::path dataHome();

/// `dataHome`/<id, or "Parlowen">/Update; or ".Parlowen-update" beside the
/// install folder when that place is on another file system than `folder`.
std::filesystem::path updateDirectory(const std::filesystem::path& folder, const std::optional<std::string>& id,
                                      const std::filesystem::path& dataHome);

}  // namespace AppInstall

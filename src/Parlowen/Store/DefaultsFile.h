#pragma once
// Where the user defaults file lies, from the values that decide it, so
// that the rule can be checked without changing the process environment.

#include <filesystem>

namespace DefaultsFile {

/// `xdgConfigHome`/Parlowen/defaults.json; under `home`/.config when
/// `xdgConfigHome` is null (the variable unset), empty or not absolute.
std::filesystem::path standard(const char* xdgConfigHome, const std::filesystem::path& home);

}  // namespace DefaultsFile

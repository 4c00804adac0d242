/*
 * Picks the configuration base directory and appends Parlowen/defaults.json to it.
 */
#include "Store/DefaultsFile.h"

namespace DefaultsFile {

std::filesystem::path standard(const char* xdgConfigHome, const std::filesystem::path& home) {
  std::filesystem::path base;
  // A relative value such as "conf" is ignored, which gives home/.config/Parlowen/defaults.json.
  if (xdgConfigHome != nullptr && *xdgConfigHome != '\0' && std::filesystem::path(xdgConfigHome).is_absolute()) {
    base = xdgConfigHome;
  } else {
    base = home / ".config";
  }
  return base / "Parlowen" / "defaults.json";
}

}  // namespace DefaultsFile

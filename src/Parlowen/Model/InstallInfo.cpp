/*
 * Reads texts from the Info.json of the running program's install folder, locating it through the
 * executable's own path.
 */
#include "Model/InstallInfo.h"

#include "base/Json.h"

namespace InstallInfo {

std::filesystem::path file() {
  std::error_code error;
  // Reads the /proc link, so this works on Linux only; on failure the path is empty.
  // /opt/p/bin/app gives /opt/p/Info.json.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path().parent_path() / "Info.json";
}

std::optional<std::string> string(const std::filesystem::path& path, const std::string& key) {
  const std::optional<Json::Value> info = Json::readObjectFile(path);
  return info ? Json::stringMember(*info, key) : std::nullopt;
}

std::optional<std::string> string(const std::string& key) {
  // Parsed on the first call only; a later change to the file is not seen.
  static const std::optional<Json::Value> info = Json::readObjectFile(file());
  return info ? Json::stringMember(*info, key) : std::nullopt;
}

}  // namespace InstallInfo

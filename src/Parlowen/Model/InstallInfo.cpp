#include "Model/InstallInfo.h"

#include "base/Json.h"

#include <fstream>
#include <sstream>

namespace {

// The file's JSON object; null when it is missing, unreadable or not one.
Json::Value readObject(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  try {
    Json::Value info = Json::parse(text.str());
    return info.is_object() ? info : Json::Value();
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::string> member(const Json::Value& info, const std::string& key) {
  if (!info.is_object()) return std::nullopt;
  const auto found = info.find(key);
  if (found == info.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

namespace InstallInfo {

std::filesystem::path file() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path().parent_path() / "Info.json";
}

std::optional<std::string> string(const std::filesystem::path& path, const std::string& key) {
  return member(readObject(path), key);
}

std::optional<std::string> string(const std::string& key) {
  static const Json::Value info = readObject(file());
  return member(info, key);
}

}  // namespace InstallInfo

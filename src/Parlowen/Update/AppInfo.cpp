/*
 * Reads an install folder's Info.json as raw bytes, parses it as JSON and fills an AppInfo. Each
 * key is taken only when it holds text, and the version falls back to empty.
 */
#include "Update/AppInfo.h"

#include "base/Json.h"

#include <fstream>
#include <sstream>

namespace {

// Nothing when `key` is absent or its value is not a JSON string, so a number or null counts as
// missing.
std::optional<std::string> textMember(const Json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<AppInfo> AppInfo::read(const std::filesystem::path& folder) {
  std::ifstream in(folder / "Info.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // A Json::ReadError and a top level that is not an object both give nothing.
  try {
    const Json::Value object = Json::parse(text.str());
    if (!object.is_object()) return std::nullopt;
    return AppInfo{textMember(object, versionKey).value_or(""), textMember(object, idKey),
                   textMember(object, feedURLKey), textMember(object, publicKeyKey)};
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

/*
 * Reads `folder`/Info.json through Json's object-file helper; a file that is not an object gives
 * nothing, and a missing version becomes empty.
 */
#include "Updater/AppInfo.h"

#include "base/Json.h"

std::optional<AppInfo> AppInfo::read(const std::filesystem::path& folder) {
  const std::optional<Json::Value> object = Json::readObjectFile(folder / "Info.json");
  if (!object) return std::nullopt;
  return AppInfo{Json::stringMember(*object, versionKey).value_or(""), Json::stringMember(*object, idKey),
                 Json::stringMember(*object, feedURLKey), Json::stringMember(*object, publicKeyKey)};
}

#pragma once
// One project: a git repository the app shows as a tab, identified by its
// main work tree's folder. A value record kept by the session store and
// stored in the state file.

#include "base/Json.h"

#include <cstdint>
#include <string>

struct Repo {
  std::string root;  // absolute path of the main work tree; SessionRecord::repoRoot refers to it
  std::string name;
  std::int64_t colorIndex = 0;  // slot in the palette of project colours

  bool operator==(const Repo&) const = default;
};

template <>
struct Json::Codec<Repo> {
  static Repo read(const Value& value);
  static Value write(const Repo& repo);
};

#pragma once
// Where the shown session is now: its folder and that folder's place in git
// (none outside a repository). Kept by the store, shown by the session header.

#include "base/Uuid.h"
#include "review/Git.h"

#include <optional>
#include <string>

struct ActivePlace {
  Uuid id;
  std::string folder;
  std::optional<GitPlace> git;

  bool operator==(const ActivePlace&) const = default;
};

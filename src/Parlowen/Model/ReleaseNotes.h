#pragma once
// The app's own version and the notes of every version, newest first, shown
// in the What's New sheet.

#include <string>
#include <vector>

struct ReleaseNote {
  std::string version;
  std::vector<std::string> changes;

  bool operator==(const ReleaseNote&) const = default;
};

namespace ReleaseNotes {

/// The "version" of the install folder's Info.json; empty without one.
const std::string& current();

/// Every version's changes, newest version first.
const std::vector<ReleaseNote>& all();

}  // namespace ReleaseNotes

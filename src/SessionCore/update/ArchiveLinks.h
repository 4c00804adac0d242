#pragma once
// The symbolic links an update archive has made so far, for judging each
// next link against the tree as it will be on disk: a link's target is
// followed through the links made before it, so that "s -> ." makes
// "s/s/.." climb above the folder just as the system would follow it. A
// name a target passes through on its way (a component with more after it)
// never becomes a link later, which would change where that target leads.
// Names as relative paths (ArchiveEntry::relativePath results).

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class ArchiveLinks {
 public:
  /// Whether a link at `entry` with the text `target` resolves inside the
  /// unpack folder; if so it is added, and later links resolve through it.
  bool add(const std::filesystem::path& entry, std::string_view target);

  /// Whether a link was added at `entry`.
  bool has(const std::filesystem::path& entry) const { return links_.contains(entry.string()); }

 private:
  // `at` (components below the folder) moved along `target`; false when it
  // climbs above the folder or follows too many links. `final`: nothing
  // follows the target's last component.
  bool follow(std::vector<std::string>& at, std::string_view target, bool final, int& linksLeft);

  std::map<std::string, std::string> links_;  // by path: target
  std::set<std::string> passedThrough_;
};

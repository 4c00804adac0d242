/*
 * Judges each link by walking its target from the link's folder through the links added before it.
 * A component that names such a link is replaced by a walk of that link's target, recursively. All
 * follows within one add() share a single budget. Names a target passes through, rather than ends
 * at, are recorded, and add() refuses a later link at any of them.
 */
#include "update/ArchiveLinks.h"

#include "update/ArchiveEntry.h"

namespace {

// As many links as the system follows in one path before it gives up.
constexpr int mostLinksFollowed = 40;

std::string joined(const std::vector<std::string>& at) {
  std::string out;
  for (const std::string& part : at) out += (out.empty() ? "" : "/") + part;
  return out;
}

}  // namespace

bool ArchiveLinks::add(const std::filesystem::path& entry, std::string_view target) {
  const std::string name = entry.string();
  if (name.empty() || passedThrough_.contains(name)) return false;
  std::vector<std::string> at;
  for (const auto& part : entry.parent_path()) at.push_back(part.string());
  int linksLeft = mostLinksFollowed;
  if (!follow(at, target, true, linksLeft)) return false;
  links_.emplace(name, std::string(target));
  return true;
}

bool ArchiveLinks::follow(std::vector<std::string>& at, std::string_view target, bool final, int& linksLeft) {
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
  const std::vector<std::string_view> parts = ArchiveEntry::components(target);
  for (size_t index = 0; index < parts.size(); ++index) {
    if (parts[index] == "..") {
      // A ".." at the folder itself climbs above it: with "s -> ." added, a target of "s/s/.."
      // fails here.
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.emplace_back(parts[index]);
    const std::string path = joined(at);
    const bool last = final && index + 1 == parts.size();
    if (!last) passedThrough_.insert(path);
    const auto link = links_.find(path);
    if (link == links_.end()) continue;
    if (--linksLeft < 0) return false;
    at.pop_back();
    if (!follow(at, link->second, last, linksLeft)) return false;
  }
  return true;
}

/*
 * Groups a diff's files by parent folder and derives from that grouping the display order, the
 * selection kept across diff changes and the shown position. folders builds the grouping and
 * ordered flattens it. keepSelection and shownIndex both read through ordered, so every caller
 * sees one order.
 */
#include "Reviewing/ReviewFiles.h"

#include "base/Utf8.h"

#include <algorithm>
#include <map>

namespace ReviewFiles {

std::string parentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<ReviewFolder> folders(const std::vector<DiffFile>& files) {
  // Byte order of UTF-8 is code-point order, so NFC strings sort right as
  // plain strings.
  std::map<std::string, ReviewFolder> byName;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = parentFolder(files[i].path);
    // The raw name after the canonical one keeps two spellings of one name
    // apart, as git does.
    std::string key = Utf8::composed(name) + '\0' + name;
    // try_emplace adds a folder only for an unseen key. The name is therefore set once, and later
    // files of that folder only append their index, which keeps the diff's order within it.
    auto [entry, added] = byName.try_emplace(std::move(key));
    if (added) entry->second.name = std::move(name);
    entry->second.files.push_back(i);
  }
  std::vector<ReviewFolder> out;
  out.reserve(byName.size());
  for (auto& [key, folder] : byName) out.push_back(std::move(folder));
  return out;
}

std::vector<std::size_t> ordered(const std::vector<DiffFile>& files) {
  std::vector<std::size_t> out;
  out.reserve(files.size());
  for (const ReviewFolder& folder : folders(files)) out.insert(out.end(), folder.files.begin(), folder.files.end());
  return out;
}

std::optional<std::string> keepSelection(const std::optional<std::string>& selected,
                                         const std::vector<DiffFile>* files) {
  // A null or empty file list clears the selection outright.
  if (files == nullptr || files->empty()) return std::nullopt;
  if (selected && std::any_of(files->begin(), files->end(), [&](const DiffFile& f) { return f.path == *selected; })) {
    return selected;
  }
  // files is non-empty here, so ordered has at least one entry and front() is valid.
  return (*files)[ordered(*files).front()].path;
}

std::size_t shownIndex(const std::vector<DiffFile>& files, const std::vector<std::size_t>& ordered,
                       const std::optional<std::string>& selected) {
  // A missing selection, or a path not among the files, falls back to the first ordered position.
  if (!selected) return 0;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (files[ordered[i]].path == *selected) return i;
  }
  return 0;
}

}  // namespace ReviewFiles

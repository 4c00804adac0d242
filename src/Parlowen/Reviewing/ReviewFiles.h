#pragma once
// The order in which the review presents a diff's files: grouped by parent
// folder, folders in code-point order of their canonical forms (so files at
// the top of the work tree lead), each folder's files in the diff's own
// order. Every first, previous and next file, the Files list and the
// narrow layout follow it. Pure functions; main thread or any.

#include "review/ReviewDiff.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/// One folder of the file list; files are indexes into the diff's files.
struct ReviewFolder {
  std::string name;  // empty for the top of the work tree
  std::vector<std::size_t> files;

  bool operator==(const ReviewFolder&) const = default;
};

namespace ReviewFiles {

/// "a/b/c.txt" -> "a/b"; "c.txt" -> "".
std::string parentFolder(const std::string& path);

std::vector<ReviewFolder> folders(const std::vector<DiffFile>& files);
/// The files' indexes in display order.
std::vector<std::size_t> ordered(const std::vector<DiffFile>& files);

/// The selection after a diff change: kept while some file has that path,
/// else the first file in order, else none.
std::optional<std::string> keepSelection(const std::optional<std::string>& selected,
                                         const std::vector<DiffFile>* files);

/// Position in `ordered` of the file whose path is `selected`; 0 when there
/// is none.
std::size_t shownIndex(const std::vector<DiffFile>& files, const std::vector<std::size_t>& ordered,
                       const std::optional<std::string>& selected);

}  // namespace ReviewFiles

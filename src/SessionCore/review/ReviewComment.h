#pragma once
// A user's comment on consecutive diff lines of one file. It keeps copies of
// the lines it is about, so it can find them again when the diff changes.
// Pending comments live in their session's record and are stored in the state
// file; the review view creates them and the session store relocates them
// whenever the session's diff changes. Pure values and functions.

#include "base/Json.h"
#include "base/Uuid.h"
#include "review/ReviewDiff.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ReviewComment {
  Uuid id;
  std::string path;  // as in DiffFile::path
  std::vector<DiffLine> lines;
  std::string text;
  /// true when the lines were not found in the latest diff; never set to false
  /// here, and a stored false behaves like absent.
  std::optional<bool> changed;

  bool operator==(const ReviewComment&) const = default;

  /// A new comment with a fresh random id.
  static ReviewComment create(std::string path, std::vector<DiffLine> lines, std::string text);

  bool isChanged() const { return changed == true; }
  /// "path:12", "path:12-13", "path:20 (removed line)", ... or the bare path.
  std::string location() const;
  /// The path and the first new number, else the first old number, else 0.
  std::pair<std::string, std::int64_t> sortKey() const;
  /// This comment moved onto its lines in `files`, the nearest match to where
  /// it was; marked changed, with its lines kept, when they are gone.
  ReviewComment relocated(const std::vector<DiffFile>& files) const;
  /// Each of `comments` relocated as relocated() does, in the same order;
  /// each file's lines are walked once for all of its comments.
  static std::vector<ReviewComment> relocatedAll(const std::vector<ReviewComment>& comments,
                                                 const std::vector<DiffFile>& files);
};

template <>
struct Json::Codec<ReviewComment> {
  static ReviewComment read(const Value& value);
  static Value write(const ReviewComment& comment);
};

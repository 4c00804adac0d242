#pragma once
// Short builders for the review records in tests: added(2, "x") is the
// second line of the new side, context(3, 4, "y") a line on both sides.

#include "review/ReviewDiff.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ReviewBuilders {

inline DiffLine added(std::int64_t n, std::string text) {
  return {DiffLine::Kind::added, std::nullopt, n, std::move(text)};
}
inline DiffLine removed(std::int64_t n, std::string text) {
  return {DiffLine::Kind::removed, n, std::nullopt, std::move(text)};
}
inline DiffLine context(std::int64_t o, std::int64_t n, std::string text) {
  return {DiffLine::Kind::context, o, n, std::move(text)};
}
inline DiffFile file(std::string path, DiffFile::Status status, std::vector<DiffFile::Hunk> hunks = {},
                     bool omitted = false) {
  return {std::move(path), std::move(status), omitted, std::move(hunks)};
}

}  // namespace ReviewBuilders

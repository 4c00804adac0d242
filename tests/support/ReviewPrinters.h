/*
 * Gives GoogleTest a PrintTo for each review record: lines and comments print as their JSON, a
 * file prints its path, status, rename source and hunks with one indented line each, and a diff
 * prints its base label and then its files.
 */
#pragma once
// Readable GoogleTest output for the review records (found by argument-
// dependent lookup), so a failing comparison shows lines, not bytes.

#include "review/ReviewComment.h"
#include "review/ReviewDiff.h"

#include <ostream>

inline void PrintTo(const DiffLine& line, std::ostream* out) { *out << Json::write(Json::toValue(line)); }

inline void PrintTo(const DiffFile& file, std::ostream* out) {
  // Indexed by the status kind's integer value, so the order here follows that enum's order.
  constexpr const char* kinds[] = {"modified", "added", "deleted", "renamed"};
  *out << "{" << file.path << " " << kinds[static_cast<int>(file.status.kind)];
  if (file.status.kind == DiffFile::Status::Kind::renamed) *out << " from " << file.status.oldPath;
  if (file.omitted) *out << " omitted";
  for (const DiffFile::Hunk& hunk : file.hunks) {
    *out << "\n  @@";
    for (const DiffLine& line : hunk) {
      *out << "\n    ";
      PrintTo(line, out);
    }
  }
  *out << "}";
}

inline void PrintTo(const ReviewDiff& diff, std::ostream* out) {
  *out << "base " << diff.baseLabel;
  for (const DiffFile& file : diff.files) {
    *out << "\n";
    PrintTo(file, out);
  }
}

inline void PrintTo(const ReviewComment& comment, std::ostream* out) { *out << Json::write(Json::toValue(comment)); }

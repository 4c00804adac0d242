#pragma once
// A text the app writes around outside text, and where the paths among that
// outside text stand in it: a folder, a file or a worktree named inside a
// sentence. Shown, each path takes its path form (DisplayText's `path`: its
// parts read in their order, with left-to-right marks around it and between
// its parts, so no part changes places with another or with the words
// around it), and the rest is shown by DisplayText's rule. The marks are
// strong characters every text layout knows, Pango in the app's windows as
// well as the desktop's notifier. Built piece by piece; a plain text with no
// paths converts to one. A plain value.

#include "Model/DisplayText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextWithPaths {
  /// Where a path stands in `text`, in bytes.
  struct Span {
    std::size_t at = 0;
    std::size_t size = 0;

    bool operator==(const Span&) const = default;
  };

  std::string text;
  /// In the order of the text, none overlapping another.
  std::vector<Span> spans;

  TextWithPaths() = default;
  TextWithPaths(std::string plain) : text(std::move(plain)) {}
  TextWithPaths(const char* plain) : text(plain) {}

  bool operator==(const TextWithPaths&) const = default;

  /// Adds `more` at the end, as text of the app's or outside text that is
  /// no path.
  TextWithPaths& plain(std::string_view more);
  /// Adds `path` at the end, as a path.
  TextWithPaths& path(std::string_view path);

  /// The paths, as they stand in the text.
  std::vector<std::string> paths() const;

  /// `text` as DisplayText::shown gives it with `options`, each path in it
  /// in its path form instead.
  std::string shown(DisplayText::Options options = {}) const;
};

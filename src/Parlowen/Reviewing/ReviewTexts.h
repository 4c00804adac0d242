#pragma once
// The texts the review shows, built from plain values so each one is stated
// once and tested without a display. Removed counts use the minus sign
// U+2212 everywhere. Pure functions.

#include "Model/DisplayText.h"
#include "review/ReviewDiff.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ReviewTexts {

inline constexpr std::string_view minus = "\u2212";

std::string added(std::int64_t count);              // "+12"
std::string removed(std::int64_t count);            // "−3"
std::string fileCount(std::size_t count);           // "1 file", "4 files"
std::string against(const std::string& baseLabel);  // "against main"
/// "1 comment", "3 comments".
std::string commentCount(std::size_t count);
std::string folderTitle(const std::string& name);  // "Top folder" for ""
/// The header's title: "old → new" for a rename, else the path; each path
/// shown by DisplayText with `paths` (the path form to draw it, plain to
/// name it).
std::string headerTitle(const DiffFile& file, DisplayText::Options paths = {});
/// "new", "deleted" or nothing.
std::string statusTag(const DiffFile& file);
/// "src/app.c  +12 −3  2 comments", to draw: the path shown by DisplayText
/// in its path form.
std::string menuTitle(const DiffFile& file, std::int64_t added, std::int64_t removed, std::size_t comments);
/// Unchanged lines between two hunks; none, or a count no diff can give
/// (below zero), reads "Unchanged lines".
std::string gapLabel(std::optional<std::int64_t> hidden);
std::string showButton(std::int64_t total);  // "Show 1001 changed lines"
std::string noChanges(const std::string& baseLabel);
/// A review git could not make, with git's own words for why.
std::string gitFailed(const std::string& failure);
/// What the Changes pane says when it has no files to show for `diff`
/// (none: git refused the folder as a work tree with commits).
std::string emptyMessage(const ReviewDiff* diff);
/// The send bar's label for `count` comments.
std::string sendBarLabel(std::size_t count);
/// "Comment on line N": the new number, else the old one, else 0.
std::string commentOnLine(const DiffLine& line);

inline constexpr std::string_view notARepository =
    "No changes to review: this folder isn't a git repository with commits.";
/// The button that asks git again after it could not list the changes.
inline constexpr std::string_view tryAgain = "_Try Again";
inline constexpr std::string_view omittedNote = "Binary or too large to show";
/// A file whose lines pass what a review keeps; its counts still show.
inline constexpr std::string_view tooLargeNote = "Too large to show";
inline constexpr std::string_view noLinesNote = "No changed lines";
inline constexpr std::string_view lineChanged = "Line changed";
inline constexpr std::string_view waiting = "Claude is waiting for you in the terminal";
inline constexpr std::string_view gutterHelp = "Comment on this line. Shift-click or drag for several lines.";
inline constexpr std::string_view editorHint = "Ctrl+Return saves, Esc cancels";

}  // namespace ReviewTexts

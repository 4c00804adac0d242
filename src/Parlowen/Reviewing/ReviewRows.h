#pragma once
// Each review pane as one flat list of rows, so the view can show it in a
// list that builds only the rows on screen: file headers, diff lines, hunk
// gaps, notes, Show buttons, "Line changed" headings, comment boxes, the
// draft box, the editor and spacers. Rows are small; texts, comments and the
// draft sit in a side table, and line rows point into the shared diff the
// list keeps alive. A run of lines with nothing hanging between them is kept
// as one entry and its rows are made when asked, so a file of 200,000 lines
// costs a few entries, not 200,000 rows written out on every rebuild.
// Whether a line is picked is not part of a row: the view asks when it
// draws, so picking never rebuilds the list. Pure; main thread.

#include "Reviewing/CommentPlacement.h"
#include "Store/SharedDiff.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct ReviewRow {
  enum class Kind : std::uint8_t { header, line, gap, note, show, heading, box, draftBox, editor, spacer };
  static constexpr std::size_t noFile = std::numeric_limits<std::size_t>::max();
  static constexpr std::uint32_t noExtra = std::numeric_limits<std::uint32_t>::max();

  Kind kind = Kind::spacer;
  bool editing = false;           // box: the editor stands in for its text
  bool withLines = false;         // box: shows its lines (a "Line changed" block)
  bool folded = false;            // header
  std::uint8_t gutterDigits = 3;  // line, editor: digit columns of the file's gutter
  std::int32_t hunk = -1;
  std::int32_t line = -1;
  std::size_t file = noFile;           // index into the diff's files; noFile for vanished files
  const DiffLine* diffLine = nullptr;  // line
  std::optional<std::int64_t> number;  // gap: unchanged lines; show: changed lines; header: comments;
                                       // spacer: height
  std::uint32_t extra = noExtra;
};

/// What does not fit in a row: a note's text, a comment, the draft.
struct RowExtra {
  std::string text;
  std::optional<ReviewComment> comment;
  std::optional<ReviewSelection> draft;

  bool operator==(const RowExtra&) const = default;
};

class ReviewRows {
 public:
  /// One changed range between two lists: `removed` rows at `position`
  /// became `added` rows.
  struct Change {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::size_t added = 0;
    bool operator==(const Change&) const = default;
  };

  std::vector<RowExtra> extras;
  SharedDiff diff;  // keeps the lines the rows point at

  std::size_t size() const { return size_; }
  /// Row `i`, made from its entry. Reads in order are the cheap ones: the
  /// entry last read is looked at first.
  ReviewRow operator[](std::size_t i) const;
  /// Appends one row.
  void push(const ReviewRow& row);
  /// Appends `count` line rows: `first` and the lines after it in its hunk.
  void pushLines(const ReviewRow& first, std::size_t count);
  const RowExtra* extra(const ReviewRow& row) const {
    return row.extra == ReviewRow::noExtra ? nullptr : &extras[row.extra];
  }
  const DiffFile* file(const ReviewRow& row) const {
    return row.file == ReviewRow::noFile || !diff ? nullptr : &diff->files[row.file];
  }

  /// Whether row `i` here is the same row as row `j` of `other` (by value;
  /// where a line sits in its hunk and its numbers are not part of it: a
  /// kept row is redrawn with its new numbers).
  bool same(std::size_t i, const ReviewRows& other, std::size_t j) const;
  /// The ranges that changed from `before` to `after`, top to bottom; each
  /// position counts in the list with the changes above it already made.
  /// Rows outside them are the same(). Equal lists give none. A few apart
  /// ranges stay apart (a new header count and a line far below it), so a
  /// list redoes only those rows; past a limit the rest is one range.
  static std::vector<Change> differences(const ReviewRows& before, const ReviewRows& after);

 private:
  struct Entry {
    std::size_t start = 0;  // the position of its first row
    std::size_t count = 1;  // more than one for a run of lines
    ReviewRow first;
  };
  std::size_t entryOf(std::size_t i) const;

  std::vector<Entry> entries_;
  std::size_t size_ = 0;
  mutable std::size_t lastEntry_ = 0;
};

/// What a pane's rows are made from.
struct PaneInput {
  SharedDiff diff;
  const ReviewCommenting& commenting;
  const std::vector<ReviewComment>& comments;  // the session's, stored order
  const std::set<std::string>& shown;          // large files the user opened
  const std::set<std::string>& folded;         // narrow layout
};

namespace ReviewPane {

/// Files with this many changed lines or more wait behind a Show button.
inline constexpr std::int64_t largeFile = 1001;
inline constexpr std::int64_t sectionSpacing = 20;

/// Wide: the vanished files' block, then the body of the file at `file`.
ReviewRows wide(const PaneInput& input, std::size_t file);
/// Narrow: the vanished files' block, then per file in `ordered` its header,
/// its body unless folded, and a spacer.
ReviewRows narrow(const PaneInput& input, const std::vector<std::size_t>& ordered);
/// No diff, or no changed file: every comment and the draft, as vanished.
ReviewRows vanishedOnly(const PaneInput& input);

/// Digit columns of one gutter for `lines`: at least three.
int gutterDigits(const std::vector<DiffLine>& lines);
/// Unchanged lines between hunk `hunk` - 1 and `hunk`.
std::optional<std::int64_t> skipped(const DiffFile& file, std::size_t hunk);

}  // namespace ReviewPane

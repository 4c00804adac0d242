/*
 * Turns a PaneInput into the flat row list a review pane shows, and compares two such lists so the
 * view can update rows in place. Builder appends rows in screen order. First come comments and a
 * draft whose lines vanished. Then each file gets a header, its top comments, a note, a show row
 * or its hunks with gaps between, and under marked lines their comment boxes and the draft's
 * editor. ReviewRows stores a run of consecutive line rows as one entry and produces each row on
 * read by offsetting line and diffLine. differences compares lists through same, which ignores
 * positions, and yields the replaced ranges.
 */
#include "Reviewing/ReviewRows.h"

#include "Reviewing/ReviewTexts.h"

#include <algorithm>

namespace {

class Builder {
 public:
  // The built rows carry the diff, so their file indexes and diffLine pointers are read against
  // the diff they were built from.
  explicit Builder(const PaneInput& input) : input_(input) { out_.diff = input.diff; }

  ReviewRows take() { return std::move(out_); }

  void vanished() {
    // With no diff, comments and the draft are checked against an empty file list.
    const std::vector<DiffFile> none;
    const auto& files = input_.diff ? input_.diff->files : none;
    auto lost = CommentSections::gone(files, input_.comments);
    auto draft = CommentSections::goneDraft(files, input_.commenting);
    if (lost.empty() && !draft) return;
    // noFile marks a section tied to no file.
    lineChanged(ReviewRow::noFile, lost, draft);
  }

  void header(std::size_t file, bool folded) {
    ReviewRow row;
    row.kind = ReviewRow::Kind::header;
    row.folded = folded;
    row.file = file;
    const std::string& path = input_.diff->files[file].path;
    // For a header, number is the count of saved comments on that file's path.
    row.number = static_cast<std::int64_t>(std::count_if(input_.comments.begin(), input_.comments.end(),
                                                         [&](const ReviewComment& c) { return c.path == path; }));
    out_.push(row);
  }

  void spacer(std::int64_t height) {
    ReviewRow row;
    row.kind = ReviewRow::Kind::spacer;
    // For a spacer, number is its height.
    row.number = height;
    out_.push(row);
  }

  void body(std::size_t index) {
    const DiffFile& file = input_.diff->files[index];
    const CommentPlacement place = CommentPlacement::of(file, input_.commenting, input_.comments);
    // Comments and a draft placed at the top of the file get a heading section before anything
    // else of the file.
    if (!place.top.empty() || place.draftAtTop) {
      lineChanged(index, place.top, place.draftAtTop ? place.draft : std::nullopt);
    }
    const ReviewFileInfo& info = input_.diff.info()[index];
    const std::int64_t total = info.added + info.removed;
    // The cases are checked in this order. A too-large or past-memory file gets a note, then an
    // omitted one, then one without hunks. Otherwise lines show when the file is under largeFile
    // added plus removed lines, was opened by the user, or carries comments or the draft. Any
    // other file gets a show row holding that total.
    if (file.tooLarge || file.pastMemory) {
      note(index, ReviewTexts::tooLargeNote);
    } else if (file.omitted) {
      note(index, ReviewTexts::omittedNote);
    } else if (file.hunks.empty()) {
      note(index, ReviewTexts::noLinesNote);
    } else if (total < ReviewPane::largeFile || input_.shown.contains(file.path) || !place.isEmpty()) {
      hunks(index, place);
    } else {
      ReviewRow row;
      row.kind = ReviewRow::Kind::show;
      row.file = index;
      row.number = total;
      out_.push(row);
    }
  }

 private:
  // Rows refer to extras by this index, the position of the extra just appended.
  std::uint32_t addExtra(RowExtra extra) {
    out_.extras.push_back(std::move(extra));
    return static_cast<std::uint32_t>(out_.extras.size() - 1);
  }

  void note(std::size_t file, std::string_view text) {
    ReviewRow row;
    row.kind = ReviewRow::Kind::note;
    row.file = file;
    row.extra = addExtra(RowExtra{std::string(text), std::nullopt, std::nullopt});
    out_.push(row);
  }

  void box(std::size_t file, const ReviewComment& comment, bool withLines) {
    ReviewRow row;
    row.kind = ReviewRow::Kind::box;
    row.file = file;
    row.withLines = withLines;
    const auto& open = *input_.commenting.target;
    // editing holds only for the saved comment the editor is open on.
    row.editing = open && open->comment == comment.id;
    row.extra = addExtra(RowExtra{{}, comment, std::nullopt});
    out_.push(row);
  }

  void lineChanged(std::size_t file, const std::vector<ReviewComment>& comments,
                   const std::optional<ReviewSelection>& draft) {
    ReviewRow heading;
    heading.kind = ReviewRow::Kind::heading;
    heading.file = file;
    out_.push(heading);
    // Boxes in this section are flagged withLines, unlike the ones hanging under a line.
    for (const ReviewComment& comment : comments) box(file, comment, true);
    if (!draft) return;
    ReviewRow row;
    row.kind = ReviewRow::Kind::draftBox;
    row.file = file;
    row.extra = addExtra(RowExtra{{}, std::nullopt, draft});
    out_.push(row);
  }

  void hunks(std::size_t index, const CommentPlacement& place) {
    const DiffFile& file = input_.diff->files[index];
    // Gutter width is measured on the last hunk only, and every line and editor row of the file
    // shares it.
    const auto digits = static_cast<std::uint8_t>(ReviewPane::gutterDigits(file.hunks.back()));
    // Only a draft placed among the lines, not at the top, has an editor row under its last line.
    const DiffLine* draftEnd = place.draft && !place.draftAtTop ? &place.draft->lines.back() : nullptr;
    // place.marked is walked once, in step with hunks and lines, so it must be ordered by hunk and
    // then by line. Each entry ends a run.
    auto marked = place.marked.begin();
    for (std::size_t h = 0; h < file.hunks.size(); ++h) {
      if (h >= 1) {
        ReviewRow gap;
        gap.kind = ReviewRow::Kind::gap;
        gap.file = index;
        gap.hunk = static_cast<std::int32_t>(h);
        gap.number = ReviewPane::skipped(file, h);
        out_.push(gap);
      }
      // Runs of lines, each ending at a line that has something under it.
      const auto& lines = file.hunks[h];
      std::size_t from = 0;
      while (from < lines.size()) {
        const bool hangs = marked != place.marked.end() && marked->hunk == h;
        // Example: a hunk of 10 lines with marks at 3 and 7 gives runs 0–3, 4–7 and 8–9. The first
        // two runs are each followed by their hanging rows.
        const std::size_t to = hangs ? marked->line + 1 : lines.size();
        ReviewRow first;
        first.kind = ReviewRow::Kind::line;
        first.file = index;
        first.hunk = static_cast<std::int32_t>(h);
        first.line = static_cast<std::int32_t>(from);
        first.gutterDigits = digits;
        first.diffLine = &lines[from];
        // The run is stored as one entry; rows after the first are derived by offset on read.
        out_.pushLines(first, to - from);
        if (hangs) {
          hangers(index, lines[to - 1], place, draftEnd, digits);
          ++marked;
        }
        from = to;
      }
    }
  }

  // What hangs under one line: its saved comments, then the open draft's
  // editor when the draft ends here.
  void hangers(std::size_t index, const DiffLine& line, const CommentPlacement& place, const DiffLine* draftEnd,
               std::uint8_t digits) {
    if (auto found = place.under.find(line); found != place.under.end()) {
      for (const ReviewComment& comment : found->second) box(index, comment, false);
    }
    // Compared by value, so the editor follows the draft's last line wherever it sits.
    if (draftEnd != nullptr && *draftEnd == line) {
      ReviewRow editor;
      editor.kind = ReviewRow::Kind::editor;
      editor.file = index;
      editor.gutterDigits = digits;
      out_.push(editor);
    }
  }

  const PaneInput& input_;
  ReviewRows out_;
};

}  // namespace

// Sequential reads hit lastEntry_ or the one after it. Other reads binary-search for the last
// entry starting at or before i. For entries starting at 0, 1 and 5, i = 3 finds the entry at 5
// and steps back to the one at 1.
std::size_t ReviewRows::entryOf(std::size_t i) const {
  const auto holds = [&](std::size_t e) {
    return e < entries_.size() && entries_[e].start <= i && i < entries_[e].start + entries_[e].count;
  };
  if (holds(lastEntry_)) return lastEntry_;
  if (holds(lastEntry_ + 1)) return ++lastEntry_;
  const auto after = std::upper_bound(entries_.begin(), entries_.end(), i,
                                      [](std::size_t position, const Entry& entry) { return position < entry.start; });
  lastEntry_ = static_cast<std::size_t>(after - entries_.begin()) - 1;
  return lastEntry_;
}

ReviewRow ReviewRows::operator[](std::size_t i) const {
  const Entry& entry = entries_[entryOf(i)];
  ReviewRow row = entry.first;
  const std::size_t offset = i - entry.start;
  if (offset != 0) {
    row.line += static_cast<std::int32_t>(offset);
    row.diffLine += offset;
  }
  return row;
}

void ReviewRows::push(const ReviewRow& row) {
  entries_.push_back(Entry{size_, 1, row});
  ++size_;
}

void ReviewRows::pushLines(const ReviewRow& first, std::size_t count) {
  // An empty run adds no entry, so every entry holds at least one row.
  if (count == 0) return;
  entries_.push_back(Entry{size_, count, first});
  size_ += count;
}

bool ReviewRows::same(std::size_t i, const ReviewRows& other, std::size_t j) const {
  const ReviewRow a = (*this)[i];
  const ReviewRow b = other[j];
  // Positions (hunk and line indexes) are left out: a line inserted above
  // must not make every row below it a different row.
  if (a.kind != b.kind || a.editing != b.editing || a.folded != b.folded || a.withLines != b.withLines ||
      a.gutterDigits != b.gutterDigits || a.number != b.number) {
    return false;
  }
  const DiffFile* fileA = file(a);
  const DiffFile* fileB = other.file(b);
  // Either both rows name a file or neither does.
  if ((fileA == nullptr) != (fileB == nullptr)) return false;
  // When both point to one file object, the path and info checks are skipped.
  if (fileA != nullptr && fileA != fileB) {
    // A header shows the file's facts, and its hash covers its status; a
    // line row shows only its own line.
    if (fileA->path != fileB->path) return false;
    if (a.kind == ReviewRow::Kind::header && !(diff.info()[a.file] == other.diff.info()[b.file])) return false;
  }
  if ((a.diffLine == nullptr) != (b.diffLine == nullptr)) return false;
  // A line is the same row when only its numbers moved: a line inserted
  // above renumbers everything below it, and those rows stay where they are
  // on screen, their numbers redrawn.
  if (a.diffLine != nullptr && a.diffLine != b.diffLine &&
      (a.diffLine->kind != b.diffLine->kind || a.diffLine->text != b.diffLine->text)) {
    return false;
  }
  // Extras are compared by value: note text, saved comment, or draft selection.
  const RowExtra* extraA = extra(a);
  const RowExtra* extraB = other.extra(b);
  if ((extraA == nullptr) != (extraB == nullptr)) return false;
  return extraA == nullptr || *extraA == *extraB;
}

namespace {

// How far apart two lists may drift before they are found in step again,
// how many rows in step count as found, and how many ranges are looked for
// before the rest is taken as one: each search costs up to reach² compares.
constexpr std::size_t reach = 16;
constexpr std::size_t inStep = 3;
constexpr std::size_t mostChanges = 64;

}  // namespace

// Trims equal rows from both ends, then walks the middle. Each mismatch is emitted as a Change at
// its position in after, with the count of rows removed from before and added to after.
std::vector<ReviewRows::Change> ReviewRows::differences(const ReviewRows& before, const ReviewRows& after) {
  const std::size_t common = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < common && before.same(prefix, after, prefix)) ++prefix;
  std::size_t suffix = 0;
  // The suffix is limited to common - prefix so it never overlaps the prefix. If after matches the
  // first 4 of before's 5 rows, the suffix stays 0.
  while (suffix < common - prefix && before.same(before.size() - 1 - suffix, after, after.size() - 1 - suffix)) {
    ++suffix;
  }
  // Between them: walk both lists, and at each row that differs look for
  // the nearest place where they run in step again.
  const std::size_t endBefore = before.size() - suffix;
  const std::size_t endAfter = after.size() - suffix;
  // The lists are in step at (i, j) when the next inStep rows match pairwise, or when both reach
  // their ends together within that span.
  const auto steady = [&](std::size_t i, std::size_t j) {
    for (std::size_t k = 0; k < inStep; ++k, ++i, ++j) {
      if (i == endBefore && j == endAfter) return true;
      if (i == endBefore || j == endAfter || !before.same(i, after, j)) return false;
    }
    return true;
  };
  std::vector<Change> out;
  std::size_t i = prefix;
  std::size_t j = prefix;
  while (i < endBefore || j < endAfter) {
    if (i < endBefore && j < endAfter && before.same(i, after, j)) {
      ++i;
      ++j;
      continue;
    }
    std::optional<std::pair<std::size_t, std::size_t>> skip;
    // Once mostChanges - 1 changes have been emitted, no search runs and the rest becomes one
    // change.
    if (out.size() + 1 < mostChanges) {
      // Offsets are tried by growing total distance, with at most reach rows skipped on each side,
      // so the nearest resync wins. At each distance, fewer removals are tried first: one row
      // inserted in after is found at distance 1 with removed 0 and added 1.
      for (std::size_t distance = 1; distance <= 2 * reach && !skip; ++distance) {
        for (std::size_t removed = distance > reach ? distance - reach : 0; removed <= std::min(distance, reach);
             ++removed) {
          const std::size_t added = distance - removed;
          if (i + removed > endBefore || j + added > endAfter) continue;
          if (steady(i + removed, j + added)) {
            skip.emplace(removed, added);
            break;
          }
        }
      }
    }
    // No resync within reach, so everything left in the middle becomes one change.
    if (!skip) skip.emplace(endBefore - i, endAfter - j);
    out.push_back(Change{j, skip->first, skip->second});
    i += skip->first;
    j += skip->second;
  }
  return out;
}

namespace ReviewPane {

ReviewRows wide(const PaneInput& input, std::size_t file) {
  Builder build(input);
  build.vanished();
  // An out-of-range file index yields only the vanished section.
  if (input.diff && file < input.diff->files.size()) build.body(file);
  return build.take();
}

ReviewRows narrow(const PaneInput& input, const std::vector<std::size_t>& ordered) {
  Builder build(input);
  build.vanished();
  if (!input.diff) return build.take();
  for (std::size_t index : ordered) {
    const bool folded = input.folded.contains(input.diff->files[index].path);
    build.header(index, folded);
    if (!folded) build.body(index);
    // Every file section, folded or not, ends with a spacer.
    build.spacer(sectionSpacing);
  }
  return build.take();
}

ReviewRows vanishedOnly(const PaneInput& input) {
  // Builds with an empty diff, so the comments and the draft are judged against no files. The real
  // diff is then put back on the result.
  PaneInput none{SharedDiff(), input.commenting, input.comments, input.shown, input.folded};
  Builder build(none);
  build.vanished();
  ReviewRows rows = build.take();
  rows.diff = input.diff;
  return rows;
}

int gutterDigits(const std::vector<DiffLine>& lines) {
  std::int64_t largest = 0;
  for (const DiffLine& line : lines) {
    largest = std::max({largest, line.oldNumber.value_or(0), line.newNumber.value_or(0)});
  }
  // At least three digits: a largest number of 42 gives 3, and 12345 gives 5.
  return std::max<int>(3, static_cast<int>(std::to_string(largest).size()));
}

// The lines skipped between two hunks are the first new number of this hunk minus the last new
// number of the previous one, minus one; 20 and 31 give 10. Old numbers are used when either side
// lacks a new number, and none is returned when neither pair exists.
std::optional<std::int64_t> skipped(const DiffFile& file, std::size_t hunk) {
  const auto& previous = file.hunks.at(hunk - 1);
  const auto& current = file.hunks.at(hunk);
  const auto lastOf = [&](auto number) -> std::optional<std::int64_t> {
    for (auto line = previous.rbegin(); line != previous.rend(); ++line) {
      if (auto value = number(*line)) return value;
    }
    return std::nullopt;
  };
  const auto firstOf = [&](auto number) -> std::optional<std::int64_t> {
    for (const DiffLine& line : current) {
      if (auto value = number(line)) return value;
    }
    return std::nullopt;
  };
  const auto newNumber = [](const DiffLine& line) { return line.newNumber; };
  const auto oldNumber = [](const DiffLine& line) { return line.oldNumber; };
  auto a = lastOf(newNumber);
  auto b = firstOf(newNumber);
  if (a && b) return *b - *a - 1;
  a = lastOf(oldNumber);
  b = firstOf(oldNumber);
  if (a && b) return *b - *a - 1;
  return std::nullopt;
}

}  // namespace ReviewPane

/*
 * Describes review comments and finds their lines again in a new diff. location() and sortKey()
 * use a comment's new line numbers and fall back to its old ones. relocatedAll() groups comments
 * by path and flattens the matching file's hunks into one pointer list. It indexes each position
 * whose text equals some comment's first line, then picks the matching run nearest the comment's
 * old line number and copies the file's current lines over the comment's.
 */
#include "review/ReviewComment.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>
#include <unordered_map>

namespace {

std::optional<std::int64_t> lineNumber(const DiffLine& line) {
  return line.newNumber ? line.newNumber : line.oldNumber;
}

// Lets the places by text be looked up by a line's text without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// Collects the set values of one member (newNumber or oldNumber) in line order; lines without that
// member are skipped.
std::vector<std::int64_t> numbers(const std::vector<DiffLine>& lines, LineNumber DiffLine::*member) {
  std::vector<std::int64_t> out;
  for (const DiffLine& line : lines)
    if (line.*member) out.push_back(*(line.*member));
  return out;
}

// Needs a non-empty list and reads only its first and last entries, e.g. {12, 13, 14} gives
// "12-14" and {20} gives "20".
std::string range(const std::vector<std::int64_t>& numbers) {
  std::string first = std::to_string(numbers.front());
  if (numbers.front() == numbers.back()) return first;
  return first + "-" + std::to_string(numbers.back());
}

// The file's lines across its hunks, by address: a diff of a large file
// holds hundreds of thousands of lines, and a comment is relocated on every
// diff change, so they are not copied.
std::vector<const DiffLine*> joinedLines(const DiffFile& file) {
  std::vector<const DiffLine*> out;
  std::size_t count = 0;
  for (const DiffFile::Hunk& hunk : file.hunks) count += hunk.size();
  out.reserve(count);
  for (const DiffFile::Hunk& hunk : file.hunks) {
    for (const DiffLine& line : hunk) out.push_back(&line);
  }
  return out;
}

// Precondition: position + lines.size() is within candidates, which nearestMatch checks first.
// Only kind and text are compared, so lines whose numbers shifted still match.
bool matchesAt(const std::vector<const DiffLine*>& candidates, size_t position, const std::vector<DiffLine>& lines) {
  for (size_t k = 0; k < lines.size(); ++k) {
    const DiffLine& candidate = *candidates[position + k];
    if (candidate.kind != lines[k].kind || candidate.text != lines[k].text) return false;
  }
  return true;
}

// The distance of two line numbers, saturating instead of overflowing.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  // Subtracting as unsigned gives the exact gap across the whole int64 range, e.g. a = INT64_MAX
  // and b = -1 give 2^63.
  return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
               : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// Of the places in `starts` (ascending) where `lines` match, the one whose
// line number is nearest to the first line's; the earliest on a tie.
std::optional<std::size_t> nearestMatch(const std::vector<const DiffLine*>& candidates,
                                        const std::vector<std::size_t>& starts, const std::vector<DiffLine>& lines) {
  const std::size_t n = lines.size();
  // A comment whose first line has no number anchors at 0, as does a candidate without one.
  const std::int64_t anchor = lineNumber(lines.front()).value_or(0);
  std::optional<std::size_t> best;
  std::uint64_t bestDistance = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i : starts) {
    if (i + n > candidates.size() || !matchesAt(candidates, i, lines)) continue;
    const std::uint64_t d = distance(lineNumber(*candidates[i]).value_or(0), anchor);
    if (!best || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

ReviewComment ReviewComment::create(std::string path, std::vector<DiffLine> lines, std::string text) {
  return {Uuid::random(), std::move(path), std::move(lines), std::move(text), std::nullopt};
}

std::string ReviewComment::location() const {
  std::vector<std::int64_t> newNumbers = numbers(lines, &DiffLine::newNumber);
  if (!newNumbers.empty()) return path + ":" + range(newNumbers);
  std::vector<std::int64_t> oldNumbers = numbers(lines, &DiffLine::oldNumber);
  if (oldNumbers.empty()) return path;
  bool single = oldNumbers.front() == oldNumbers.back();
  return path + ":" + range(oldNumbers) + (single ? " (removed line)" : " (removed lines)");
}

std::pair<std::string, std::int64_t> ReviewComment::sortKey() const {
  std::vector<std::int64_t> newNumbers = numbers(lines, &DiffLine::newNumber);
  if (!newNumbers.empty()) return {path, newNumbers.front()};
  std::vector<std::int64_t> oldNumbers = numbers(lines, &DiffLine::oldNumber);
  // A comment without numbered lines sorts at 0, before the numbered comments of the same path.
  return {path, oldNumbers.empty() ? 0 : oldNumbers.front()};
}

ReviewComment ReviewComment::relocated(const std::vector<DiffFile>& files) const {
  return relocatedAll({*this}, files).front();
}

std::vector<ReviewComment> ReviewComment::relocatedAll(const std::vector<ReviewComment>& comments,
                                                       const std::vector<DiffFile>& files) {
  std::vector<ReviewComment> out = comments;
  // The string_view keys point into the paths held in out, which are never reassigned while byPath
  // lives; only their lines change.
  std::map<std::string_view, std::vector<std::size_t>> byPath;
  for (std::size_t c = 0; c < out.size(); ++c) byPath[out[c].path].push_back(c);
  for (const auto& [path, members] : byPath) {
    const auto file =
        std::find_if(files.begin(), files.end(), [&path = path](const DiffFile& f) { return f.path == path; });
    // A path missing from files gives no candidates, so every comment on it is marked changed.
    const std::vector<const DiffLine*> candidates =
        file != files.end() ? joinedLines(*file) : std::vector<const DiffLine*>{};
    // A match starts where a comment's first line's text is: gather those
    // places in one walk over the file, for all of its comments.
    std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>> starts;
    // lengths[n] is true when some first line has n bytes, so the walk skips most candidate lines
    // without hashing them.
    std::vector<bool> lengths;
    for (std::size_t c : members) {
      // A comment with no lines has no first line to search for, so it later finds no entry and is
      // marked changed.
      if (out[c].lines.empty()) continue;
      const std::string_view first = out[c].lines.front().text;
      starts.try_emplace(std::string(first));
      if (lengths.size() <= first.size()) lengths.resize(first.size() + 1);
      lengths[first.size()] = true;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::string_view text = candidates[i]->text;
      if (text.size() >= lengths.size() || !lengths[text.size()]) continue;
      // Positions are pushed in ascending order, which nearestMatch's tie rule depends on.
      if (auto found = starts.find(text); found != starts.end()) found->second.push_back(i);
    }
    for (std::size_t c : members) {
      ReviewComment& comment = out[c];
      const auto at = comment.lines.empty() ? starts.end() : starts.find(comment.lines.front().text.view());
      const std::optional<std::size_t> best =
          at == starts.end() ? std::nullopt : nearestMatch(candidates, at->second, comment.lines);
      if (!best) {
        comment.changed = true;
        continue;
      }
      const std::size_t n = comment.lines.size();
      // Copies the file's current lines, so numbers shifted by the new diff are taken over while
      // kind and text stay the same.
      for (std::size_t k = 0; k < n; ++k) comment.lines[k] = *candidates[*best + k];
      // A comment found again loses any earlier changed mark.
      comment.changed.reset();
    }
  }
  return out;
}

ReviewComment Json::Codec<ReviewComment>::read(const Value& value) {
  ObjectReader object(value);
  return {object.required<Uuid>("id"), object.required<std::string>("path"),
          object.required<std::vector<DiffLine>>("lines"), object.required<std::string>("text"),
          object.optional<bool>("changed")};
}

Json::Value Json::Codec<ReviewComment>::write(const ReviewComment& comment) {
  return ObjectWriter()
      .set("id", comment.id)
      .set("path", comment.path)
      .set("lines", comment.lines)
      .set("text", comment.text)
      .set("changed", comment.changed)
      .take();
}

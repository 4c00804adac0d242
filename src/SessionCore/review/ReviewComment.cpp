#include "review/ReviewComment.h"

#include <cstdlib>
#include <limits>

namespace {

std::optional<std::int64_t> lineNumber(const DiffLine& line) {
  return line.newNumber ? line.newNumber : line.oldNumber;
}

std::vector<std::int64_t> numbers(const std::vector<DiffLine>& lines,
                                  std::optional<std::int64_t> DiffLine::*member) {
  std::vector<std::int64_t> out;
  for (const DiffLine& line : lines)
    if (line.*member) out.push_back(*(line.*member));
  return out;
}

std::string range(const std::vector<std::int64_t>& numbers) {
  std::string first = std::to_string(numbers.front());
  if (numbers.front() == numbers.back()) return first;
  return first + "-" + std::to_string(numbers.back());
}

std::vector<DiffLine> joinedLines(const DiffFile& file) {
  std::vector<DiffLine> out;
  for (const DiffFile::Hunk& hunk : file.hunks) out.insert(out.end(), hunk.begin(), hunk.end());
  return out;
}

bool matchesAt(const std::vector<DiffLine>& candidates, size_t position, const std::vector<DiffLine>& lines) {
  for (size_t k = 0; k < lines.size(); ++k) {
    const DiffLine& candidate = candidates[position + k];
    if (candidate.kind != lines[k].kind || candidate.text != lines[k].text) return false;
  }
  return true;
}

// The distance of two line numbers, saturating instead of overflowing.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
  return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
               : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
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
  return {path, oldNumbers.empty() ? 0 : oldNumbers.front()};
}

ReviewComment ReviewComment::relocated(const std::vector<DiffFile>& files) const {
  std::vector<DiffLine> candidates;
  for (const DiffFile& file : files) {
    if (file.path != path) continue;
    candidates = joinedLines(file);
    break;
  }
  ReviewComment out = *this;
  const size_t n = lines.size();
  if (n == 0 || candidates.size() < n) {
    out.changed = true;
    return out;
  }
  const std::int64_t anchor = lineNumber(lines.front()).value_or(0);
  std::optional<size_t> best;
  std::uint64_t bestDistance = std::numeric_limits<std::uint64_t>::max();
  for (size_t i = 0; i + n <= candidates.size(); ++i) {
    if (!matchesAt(candidates, i, lines)) continue;
    std::uint64_t d = distance(lineNumber(candidates[i]).value_or(0), anchor);
    if (!best || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  if (!best) {
    out.changed = true;
    return out;
  }
  out.lines.assign(candidates.begin() + static_cast<std::ptrdiff_t>(*best),
                   candidates.begin() + static_cast<std::ptrdiff_t>(*best + n));
  out.changed.reset();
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

#include "review/DiffReader.h"

#include "base/Lines.h"
#include "review/QuotedPath.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// "-12,7" gives 12, "+1" gives 1; anything that is not a number gives 0.
std::int64_t hunkStart(std::string_view piece) {
  piece.remove_prefix(1);
  size_t first = piece.find_first_not_of(',');
  if (first == std::string_view::npos) return 0;
  piece.remove_prefix(first);
  std::string_view number = piece.substr(0, piece.find(','));
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), magnitude);
  if (error != std::errc() || end != number.data() + number.size() || number.empty()) return 0;
  // The smallest int64 is no number here: LineNumber keeps it for "none".
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

// "-12,7" gives 7, "+1" gives 1 (a count left out is one line); anything
// that is not a number gives 0. Only a hint for reserving a hunk's lines.
std::uint64_t hunkLength(std::string_view piece) {
  size_t comma = piece.find(',', piece.find_first_not_of(",", 1));
  if (comma == std::string_view::npos) return 1;
  std::string_view number = piece.substr(comma + 1);
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), length);
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return length;
}

// The counter's number for this line; the next line gets the one after, and
// a hunk header near the largest number cannot make it overflow.
std::int64_t advance(std::int64_t& counter) {
  const std::int64_t number = counter;
  if (counter < INT64_MAX) ++counter;
  return number;
}

std::vector<std::string_view> spaceSeparated(std::string_view line) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) pieces.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// "--- a/path\t...", "+++ b/path" and '+++ "b/quoted\tpath"': no path for
// /dev/null.
std::optional<std::string> headerPath(std::string_view rest, std::string_view prefix) {
  if (rest == "/dev/null") return std::nullopt;
  std::string_view afterQuote = rest;
  if (std::optional<std::string> quoted = QuotedPath::take(afterQuote)) {
    if (quoted->starts_with(prefix)) quoted->erase(0, prefix.size());
    return quoted;
  }
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  return std::string(rest.substr(0, rest.find('\t')));
}

}  // namespace

DiffFile DiffReader::Block::resolved() && {
  DiffFile out = std::move(file);
  if (out.status.kind == DiffFile::Status::Kind::deleted) {
    if (oldPath) out.path = *oldPath;
    return out;
  }
  if (newPath) out.path = *newPath;
  else if (renameTo) out.path = *renameTo;
  if (out.status.kind == DiffFile::Status::Kind::modified && renameFrom)
    out.status = DiffFile::Status::renamed(*renameFrom);
  return out;
}

DiffReader::DiffReader(std::size_t unseenLines, ShownLines& shown) : unseenLines_(unseenLines), shown_(shown) {}

void DiffReader::read(std::string_view lines) {
  while (std::optional<std::string_view> line = Lines::takeFirst(lines, Lines::Breaks::carriageReturnLineFeed))
    take(*line, lines.size());
}

std::vector<DiffFile> DiffReader::finish() && {
  close();
  return std::move(files_);
}

void DiffReader::take(std::string_view line, std::size_t bytesLeft) {
  if (line.starts_with("diff --git ")) return open(line.substr(11));
  if (!block_) return;
  if (line.starts_with("@@")) return startHunk(line, bytesLeft);
  if (inHunk_) return addLine(line);
  readHeader(line);
}

void DiffReader::open(std::string_view rest) {
  close();
  block_.emplace();
  inHunk_ = false;
  fileLines_ = 0;
  fileBytes_ = 0;
  block_->file.path = QuotedPath::newPathOfDiffLine(rest);
}

void DiffReader::close() {
  if (!block_) return;
  endHunk();
  files_.push_back(std::move(*block_).resolved());
  block_.reset();
}

void DiffReader::startHunk(std::string_view line, std::size_t bytesLeft) {
  std::vector<std::string_view> pieces = spaceSeparated(line);
  if (pieces.size() < 3) return;
  endHunk();
  oldCounter_ = hunkStart(pieces[1]);
  newCounter_ = hunkStart(pieces[2]);
  inHunk_ = true;
  if (block_->file.tooLarge) return;
  // A hunk holds at most its old plus its new line count (context lines are
  // in both); git writes a marker and a break for every line.
  const std::uint64_t room = bytesLeft / 2 + 1 + unseenLines_;
  const std::uint64_t claimed = std::min(hunkLength(pieces[1]), room) + std::min(hunkLength(pieces[2]), room);
  const std::uint64_t keepable = ShownLines::fileLines - fileLines_;
  block_->file.hunks.emplace_back().reserve(static_cast<size_t>(std::min({claimed, room, keepable})));
}

void DiffReader::endHunk() {
  // Only a header that claimed far more lines than came leaves room unused:
  // git's counts fill at least half of what they reserve.
  if (block_->file.tooLarge || block_->file.hunks.empty()) return;
  DiffFile::Hunk& hunk = block_->file.hunks.back();
  if (hunk.size() < hunk.capacity() / 2) hunk.shrink_to_fit();
}

void DiffReader::addLine(std::string_view line) {
  const char marker = line.empty() ? ' ' : line[0];
  if (marker == '\\') return;
  if (!keeps(line.size())) return count(marker);
  DiffFile::Hunk& hunk = block_->file.hunks.back();
  const std::string_view text = line.empty() ? line : line.substr(1);
  switch (marker) {
    case '+':
      hunk.push_back({DiffLine::Kind::added, std::nullopt, advance(newCounter_), text});
      break;
    case '-':
      hunk.push_back({DiffLine::Kind::removed, advance(oldCounter_), std::nullopt, text});
      break;
    default:
      hunk.push_back({DiffLine::Kind::context, advance(oldCounter_), advance(newCounter_), text});
  }
}

bool DiffReader::keeps(std::size_t bytes) {
  DiffFile& file = block_->file;
  if (file.tooLarge) return false;
  if (fileLines_ + 1 <= ShownLines::fileLines && fileBytes_ + bytes <= ShownLines::fileBytes && shown_.take(1, bytes)) {
    ++fileLines_;
    fileBytes_ += bytes;
    return true;
  }
  // The lines kept so far go, and from here on lines are only counted.
  file.tooLarge = DiffFile::Counts{file.added(), file.removed()};
  file.omitted = true;
  std::vector<DiffFile::Hunk>().swap(file.hunks);
  shown_.giveBack(fileLines_, fileBytes_);
  return false;
}

void DiffReader::count(char marker) {
  DiffFile::Counts& counts = *block_->file.tooLarge;
  if (marker == '+') ++counts.added;
  else if (marker == '-') ++counts.removed;
}

void DiffReader::readHeader(std::string_view line) {
  Block& b = *block_;
  if (line.starts_with("--- ")) b.oldPath = headerPath(line.substr(4), "a/");
  else if (line.starts_with("+++ ")) b.newPath = headerPath(line.substr(4), "b/");
  else if (line.starts_with("new file mode")) b.file.status = DiffFile::Status::added();
  else if (line.starts_with("deleted file mode")) b.file.status = DiffFile::Status::deleted();
  else if (line.starts_with("rename from ")) b.renameFrom = QuotedPath::unquoted(line.substr(12));
  else if (line.starts_with("rename to ")) b.renameTo = QuotedPath::unquoted(line.substr(10));
  else if (line.starts_with("Binary files ")) b.file.omitted = true;
}

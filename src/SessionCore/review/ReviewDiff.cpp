#include "review/ReviewDiff.h"

#include "base/Files.h"
#include "base/Lines.h"
#include "base/Utf8.h"
#include "review/Git.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <functional>

namespace {

constexpr std::size_t largestShownFile = 1'000'000;
constexpr size_t binaryProbeBytes = 8192;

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
  constexpr auto max = static_cast<std::uint64_t>(INT64_MAX);
  if (magnitude > max + (negative ? 1 : 0)) return 0;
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

// "--- a/path\t..." and "+++ b/path": no path for /dev/null.
std::optional<std::string> headerPath(std::string_view rest, std::string_view prefix) {
  if (rest == "/dev/null") return std::nullopt;
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  return std::string(rest.substr(0, rest.find('\t')));
}

// The file whose header and hunks are being read.
struct Block {
  DiffFile file;
  std::optional<std::string> oldPath;
  std::optional<std::string> newPath;
  std::optional<std::string> renameFrom;
  std::optional<std::string> renameTo;
  bool inHunk = false;

  DiffFile resolved() && {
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
};

class Parser {
 public:
  // `bytesLeft`: how much of the diff follows the line, which bounds how
  // many lines a hunk can still have whatever its header claims.
  void take(std::string_view line, size_t bytesLeft) {
    if (line.starts_with("diff --git ")) return open(line.substr(11));
    if (!block_) return;
    if (line.starts_with("@@")) return startHunk(line, bytesLeft);
    if (block_->inHunk) return addLine(line);
    readHeader(line);
  }

  std::vector<DiffFile> finish() && {
    close();
    return std::move(files_);
  }

 private:
  void open(std::string_view rest) {
    close();
    size_t cut = rest.rfind(" b/");
    block_.emplace();
    block_->file.path = std::string(cut == std::string_view::npos ? rest : rest.substr(cut + 3));
  }

  void close() {
    if (block_) files_.push_back(std::move(*block_).resolved());
    block_.reset();
  }

  void startHunk(std::string_view line, size_t bytesLeft) {
    std::vector<std::string_view> pieces = spaceSeparated(line);
    if (pieces.size() < 3) return;
    oldCounter_ = hunkStart(pieces[1]);
    newCounter_ = hunkStart(pieces[2]);
    block_->inHunk = true;
    // A hunk holds at most its old plus its new line count (context lines
    // are in both). Reserving spares a big hunk its growth; git writes a
    // marker and a break for every line, so a header claiming more lines
    // than the rest of the text can hold reserves no more than that.
    const std::uint64_t room = bytesLeft / 2 + 1;
    const std::uint64_t claimed = std::min(hunkLength(pieces[1]), room) + std::min(hunkLength(pieces[2]), room);
    block_->file.hunks.emplace_back().reserve(static_cast<size_t>(std::min(claimed, room)));
  }

  void addLine(std::string_view line) {
    DiffFile::Hunk& hunk = block_->file.hunks.back();
    char marker = line.empty() ? ' ' : line[0];
    std::string text(line.empty() ? line : line.substr(1));
    switch (marker) {
      case '+':
        hunk.push_back({DiffLine::Kind::added, std::nullopt, advance(newCounter_), std::move(text)});
        break;
      case '-':
        hunk.push_back({DiffLine::Kind::removed, advance(oldCounter_), std::nullopt, std::move(text)});
        break;
      case '\\':
        break;
      default:
        hunk.push_back({DiffLine::Kind::context, advance(oldCounter_), advance(newCounter_), std::move(text)});
    }
  }

  void readHeader(std::string_view line) {
    Block& b = *block_;
    if (line.starts_with("--- ")) b.oldPath = headerPath(line.substr(4), "a/");
    else if (line.starts_with("+++ ")) b.newPath = headerPath(line.substr(4), "b/");
    else if (line.starts_with("new file mode")) b.file.status = DiffFile::Status::added();
    else if (line.starts_with("deleted file mode")) b.file.status = DiffFile::Status::deleted();
    else if (line.starts_with("rename from ")) b.renameFrom = std::string(line.substr(12));
    else if (line.starts_with("rename to ")) b.renameTo = std::string(line.substr(10));
    else if (line.starts_with("Binary files ")) b.file.omitted = true;
  }

  std::vector<DiffFile> files_;
  std::optional<Block> block_;
  std::int64_t oldCounter_ = 0;
  std::int64_t newCounter_ = 0;
};

DiffFile omittedFile(const std::string& path) { return {path, DiffFile::Status::added(), true, {}}; }

size_t hashCombine(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

std::int64_t DiffFile::added() const {
  std::int64_t count = 0;
  for (const Hunk& hunk : hunks)
    count += std::count_if(hunk.begin(), hunk.end(), [](const DiffLine& l) { return l.kind == DiffLine::Kind::added; });
  return count;
}

std::int64_t DiffFile::removed() const {
  std::int64_t count = 0;
  for (const Hunk& hunk : hunks)
    count +=
        std::count_if(hunk.begin(), hunk.end(), [](const DiffLine& l) { return l.kind == DiffLine::Kind::removed; });
  return count;
}

std::vector<DiffFile> ReviewDiff::parse(std::string_view diff) {
  Parser parser;
  while (std::optional<std::string_view> line = Lines::takeFirst(diff, Lines::Breaks::carriageReturnLineFeed))
    parser.take(*line, diff.size());
  return std::move(parser).finish();
}

DiffFile ReviewDiff::untrackedFile(const std::string& path, const std::filesystem::path& fullPath) {
  struct stat info {};
  if (::lstat(fullPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return omittedFile(path);
  // Not following links: the entry may have been swapped since it was examined.
  std::optional<std::string> data = Files::read(fullPath, largestShownFile, Files::Links::refuse);
  if (!data) return omittedFile(path);
  // An empty file is shown as an added file without lines: it is no binary.
  if (data->find('\0') < binaryProbeBytes) return omittedFile(path);
  std::string text = Utf8::repaired(std::move(*data));
  DiffFile file{path, DiffFile::Status::added(), false, {}};
  std::vector<std::string_view> lines = Lines::split(text, Lines::Breaks::carriageReturnLineFeed);
  if (lines.empty()) return file;
  DiffFile::Hunk& hunk = file.hunks.emplace_back();
  hunk.reserve(lines.size());
  std::int64_t number = 1;
  for (std::string_view line : lines) hunk.push_back({DiffLine::Kind::added, std::nullopt, number++, std::string(line)});
  return file;
}

namespace {

constexpr std::array<std::string_view, 5> baseCandidates = {"origin/HEAD", "origin/main", "origin/master", "main",
                                                            "master"};

std::optional<std::string> gitIn(const std::string& top, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", top});
  return Git::run(args);
}

std::string baseRef(const std::string& top) {
  for (std::string_view candidate : baseCandidates)
    if (gitIn(top, {"rev-parse", "--verify", "--quiet", std::string(candidate) + "^{commit}"})) return std::string(candidate);
  return "HEAD";
}

std::string labelOf(const std::string& top, const std::string& ref) {
  std::string label = ref;
  if (ref == "origin/HEAD") {
    if (auto target = gitIn(top, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"})) label = Git::trimmed(*target);
  }
  if (label.starts_with("origin/")) label.erase(0, 7);
  return label;
}

std::vector<DiffFile> trackedChanges(const std::string& top, const std::string& ref) {
  std::optional<std::string> mergeBase = gitIn(top, {"merge-base", "HEAD", ref});
  std::string commit = mergeBase ? Git::trimmed(*mergeBase) : "HEAD";
  std::optional<std::string> diff =
      gitIn(top, {"-c", "core.quotePath=false", "-c", "diff.autoRefreshIndex=false", "diff", "--no-color",
                  "--no-ext-diff", "--no-relative", "--src-prefix=a/", "--dst-prefix=b/", "-M", commit});
  return ReviewDiff::parse(diff.value_or(""));
}

void addUntracked(const std::string& top, std::vector<DiffFile>& files) {
  std::string names = gitIn(top, {"ls-files", "--others", "--exclude-standard", "-z"}).value_or("");
  size_t start = 0;
  while (start < names.size()) {
    size_t end = std::min(names.find('\0', start), names.size());
    if (end > start) {
      std::string name = names.substr(start, end - start);
      files.push_back(ReviewDiff::untrackedFile(name, top + "/" + name));
    }
    start = end + 1;
  }
}

void sortByPath(std::vector<DiffFile>& files) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(Utf8::composed(files[i].path), i);
  // Byte order of UTF-8 is the order of its scalar values; the index keeps it stable.
  std::sort(keys.begin(), keys.end());
  std::vector<DiffFile> sorted;
  sorted.reserve(files.size());
  for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
  files = std::move(sorted);
}

}  // namespace

std::optional<ReviewDiff> ReviewDiff::load(const std::string& folder) {
  std::optional<std::string> topOutput = Git::run({"-C", folder, "rev-parse", "--show-toplevel"});
  if (!topOutput) return std::nullopt;
  std::string top = Git::trimmed(*topOutput);
  if (top.empty()) return std::nullopt;
  if (!gitIn(top, {"rev-parse", "--verify", "--quiet", "HEAD"})) return std::nullopt;
  std::string ref = baseRef(top);
  ReviewDiff result{labelOf(top, ref), trackedChanges(top, ref)};
  addUntracked(top, result.files);
  sortByPath(result.files);
  return result;
}

std::string_view kindName(DiffLine::Kind kind) {
  switch (kind) {
    case DiffLine::Kind::added:
      return "added";
    case DiffLine::Kind::removed:
      return "removed";
    case DiffLine::Kind::context:
      break;
  }
  return "context";
}

DiffLine Json::Codec<DiffLine>::read(const Value& value) {
  ObjectReader object(value);
  std::string kind = object.required<std::string>("kind");
  DiffLine line;
  if (kind == "context") line.kind = DiffLine::Kind::context;
  else if (kind == "added") line.kind = DiffLine::Kind::added;
  else if (kind == "removed") line.kind = DiffLine::Kind::removed;
  else throw ReadError("unknown line kind " + kind);
  line.oldNumber = object.optional<std::int64_t>("oldNumber");
  line.newNumber = object.optional<std::int64_t>("newNumber");
  line.text = object.required<std::string>("text");
  return line;
}

Json::Value Json::Codec<DiffLine>::write(const DiffLine& line) {
  return ObjectWriter()
      .set("kind", std::string(kindName(line.kind)))
      .set("oldNumber", line.oldNumber)
      .set("newNumber", line.newNumber)
      .set("text", line.text)
      .take();
}

size_t std::hash<DiffLine>::operator()(const DiffLine& line) const noexcept {
  size_t seed = static_cast<size_t>(line.kind);
  seed = hashCombine(seed, line.oldNumber ? std::hash<std::int64_t>()(*line.oldNumber) : 0x51);
  seed = hashCombine(seed, line.newNumber ? std::hash<std::int64_t>()(*line.newNumber) : 0x52);
  return hashCombine(seed, std::hash<std::string>()(line.text));
}

size_t std::hash<DiffFile>::operator()(const DiffFile& file) const noexcept {
  size_t seed = std::hash<std::string>()(file.path);
  seed = hashCombine(seed, static_cast<size_t>(file.status.kind));
  seed = hashCombine(seed, std::hash<std::string>()(file.status.oldPath));
  seed = hashCombine(seed, file.omitted);
  seed = hashCombine(seed, file.hunks.size());
  for (const DiffFile::Hunk& hunk : file.hunks) {
    seed = hashCombine(seed, hunk.size());
    for (const DiffLine& line : hunk) seed = hashCombine(seed, std::hash<DiffLine>()(line));
  }
  return seed;
}

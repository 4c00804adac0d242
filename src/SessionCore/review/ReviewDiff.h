#pragma once
// A work tree's changes against the point where it left its base branch, plus
// the files git neither tracks nor ignores, per file and per line. The review
// view shows it, review comments hold copies of its lines (stored in the state
// file), and the per-session diff poller loads it on a worker thread.
// ReviewDiff::load runs git and may take a while; everything else is pure.

#include "base/Json.h"
#include "review/FileStamp.h"
#include "review/LineNumber.h"
#include "review/LineText.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// One line of a hunk. A context line carries both numbers, an added line only
/// `newNumber`, a removed line only `oldNumber`. 40 bytes, and the text's own
/// buffer when it is longer than four bytes: a review keeps millions.
struct DiffLine {
  enum class Kind : std::uint8_t { context, added, removed };

  Kind kind = Kind::context;
  LineNumber oldNumber;  // in the base version
  LineNumber newNumber;  // in the work tree
  LineText text;         // without git's marker column and the line break

  bool operator==(const DiffLine&) const = default;
};
static_assert(sizeof(DiffLine) <= 40, "a review keeps millions of lines");

/// One changed file; its identity is its path.
struct DiffFile {
  /// How the file changed; `oldPath` is set for `renamed` only.
  struct Status {
    enum class Kind { modified, added, deleted, renamed };
    Kind kind = Kind::modified;
    std::string oldPath;

    static Status modified() { return {}; }
    static Status added() { return {Kind::added, {}}; }
    static Status deleted() { return {Kind::deleted, {}}; }
    static Status renamed(std::string from) { return {Kind::renamed, std::move(from)}; }

    bool operator==(const Status&) const = default;
  };

  using Hunk = std::vector<DiffLine>;

  /// The lines of a file too large to show: how many were added and removed.
  struct Counts {
    std::int64_t added = 0;
    std::int64_t removed = 0;

    bool operator==(const Counts&) const = default;
  };

  std::string path;  // relative to the work tree's top, as git means it (unquoted)
  Status status;
  bool omitted = false;  // binary, too large or unreadable: no hunks shown
  std::vector<Hunk> hunks;
  /// Set (with `omitted`) when the file's lines are past what a review keeps.
  std::optional<Counts> tooLarge = std::nullopt;
  /// Set (with `omitted`) when git could not make the file's diff within
  /// its memory bound: too large to show, its lines not counted.
  bool pastMemory = false;

  const std::string& id() const { return path; }
  /// Over all hunks, or as counted for a file too large to show.
  std::int64_t added() const;
  std::int64_t removed() const;

  bool operator==(const DiffFile&) const = default;
};

/// How many lines, and bytes of their text, a review keeps: per file and for
/// all files together. A file past either is listed too large to show, with
/// its counts; the diff's files are taken in git's order, then the untracked
/// ones, so the first files keep their lines.
struct ShownLines {
  static constexpr std::size_t fileLines = 1'000'000;
  static constexpr std::size_t fileBytes = 16 * 1024 * 1024;
  static constexpr std::size_t diffLines = 4'000'000;
  static constexpr std::size_t diffBytes = 64 * 1024 * 1024;

  std::size_t linesLeft = diffLines;
  std::size_t bytesLeft = diffBytes;

  /// Whether a file of `lines` lines and `bytes` bytes of text is kept; if
  /// so, it is taken from what is left.
  bool take(std::size_t lines, std::size_t bytes);
  /// Gives back what a file took that is left out after all.
  void giveBack(std::size_t lines, std::size_t bytes);
};

struct ReviewReload;

/// The time each git of a load may take: tests set them lower.
struct LoadBounds {
  std::chrono::milliseconds git{10'000};
  /// The diff is read as git writes it and keeps only what ShownLines
  /// allows, so it has no limit on its size; a very large one (a rewritten
  /// file of 100 MB) takes git longer than other commands to write.
  std::chrono::milliseconds diff{60'000};

  bool operator==(const LoadBounds&) const = default;
};

/// The review picture of one folder: the base branch's name and the changed
/// files sorted by path.
struct ReviewDiff {
  std::string baseLabel;  // e.g. "main"; "HEAD" when there is no base branch
  std::vector<DiffFile> files;
  /// Why git could not list the changes (its own last words, as "fatal:
  /// ...", or the bound that stopped it); then there are no files. Empty
  /// when it could.
  std::string failure = {};
  /// Set when the failure came from a bound (time, memory, processor): the
  /// stamp of the repository's files (RepositoryStamp) as the load found it
  /// before its first git. The same files ask the same of git again, so a
  /// reload that finds this stamp gives this failure without starting git.
  std::optional<PathStamps> failedOn = std::nullopt;
  /// How the load found an untracked file: its stamp before it was read
  /// (absent: no regular file), and the lines and bytes it took from the
  /// review's budget.
  struct Untracked {
    std::optional<FileStamp> stamp;
    std::size_t lines = 0;
    std::size_t bytes = 0;

    bool operator==(const Untracked&) const = default;
  };
  /// The untracked files, by path. Not part of the picture: two diffs that
  /// show the same are equal however their files were found.
  std::map<std::string, Untracked> untracked = {};
  /// A file git could not diff within its memory bound, as it was then: the
  /// commit it was compared with and its paths' stamps. The next load does
  /// not ask git again while they stay the same.
  struct PastMemory {
    std::string commit;
    PathStamps stamps;

    bool operator==(const PastMemory&) const = default;
  };
  /// By the file's path. Not part of the picture either.
  std::map<std::string, PastMemory> pastMemory = {};

  bool operator==(const ReviewDiff& other) const {
    return baseLabel == other.baseLabel && files == other.files && failure == other.failure;
  }

  /// Runs git (up to ten processes, one after another but for the listing of
  /// untracked files, made beside the diff) in `folder`. Absent when git
  /// refuses the folder as a work tree or finds no commit in it; without
  /// files and with `failure` set when git could not list its changes, or
  /// could not tell either for another reason (a bound).
  /// Blocks: keep it off the main thread.
  static std::optional<ReviewDiff> load(const std::string& folder, const LoadBounds& bounds = {});

  /// What a new load gives, given `previous`, the last load of the same
  /// folder: an untracked file whose stamp is the same as then is not read
  /// again but taken from `previous`, and a failure on a bound whose
  /// repository stamp is the same as then is the same again.
  static ReviewReload reload(const std::string& folder, const ReviewDiff& previous, const LoadBounds& bounds = {});

  /// The files of a unified diff, in the diff's order. Malformed lines are
  /// skipped, never an error.
  static std::vector<DiffFile> parse(std::string_view diff);

  /// An untracked file as an added file: every line added, or omitted when it
  /// is not a regular file, binary or unreadable. One larger than 1,000,000
  /// bytes, or past what `shown` has left, is too large to show: its lines
  /// are only counted.
  static DiffFile untrackedFile(const std::string& path, const std::filesystem::path& fullPath, ShownLines& shown);
};

/// A load given the last one: `same` when it would equal that one (nothing
/// is built then); a new diff otherwise, or absent as for `load`.
struct ReviewReload {
  bool same = false;
  std::optional<ReviewDiff> diff;
};

template <>
struct std::hash<DiffLine> {
  size_t operator()(const DiffLine& line) const noexcept;
};

template <>
struct std::hash<DiffFile> {
  size_t operator()(const DiffFile& file) const noexcept;
};

/// "context", "added" or "removed".
std::string_view kindName(DiffLine::Kind kind);

template <>
struct Json::Codec<DiffLine> {
  static DiffLine read(const Value& value);
  static Value write(const DiffLine& line);
};

#include "review/ReviewDiff.h"

#include "base/Files.h"
#include "base/Lines.h"
#include "base/Utf8.h"
#include "review/DiffReader.h"
#include "review/Git.h"
#include "review/GitSettings.h"
#include "review/RepositoryStamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <span>

namespace {

constexpr std::size_t largestShownFile = 1'000'000;
// Lines a hunk of a diff read as git writes it may reserve before they come:
// room for a file of a million changed lines in one go, and no more for a
// header that claims more.
constexpr std::size_t streamedHunkReserve = 1 << 20;
constexpr size_t binaryProbeBytes = 8192;

DiffFile omittedFile(const std::string& path) { return {path, DiffFile::Status::added(), true, {}}; }

// Lines as Lines::split finds them: each line feed ends one, and text after
// the last is one more.
std::size_t lineCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + (!text.empty() && text.back() != '\n');
}

// The lines of the regular file at `path`, read in pieces; absent when it
// cannot be read or is binary (a NUL among its first bytes).
std::optional<std::size_t> linesOfFile(const std::filesystem::path& path) {
  std::optional<Files::OpenedFile> file = Files::openRegular(path, Files::Links::refuse);
  if (!file) return std::nullopt;
  std::array<char, 64 * 1024> buffer{};
  std::size_t lines = 0;
  std::size_t offset = 0;
  char last = '\n';
  for (;;) {
    const ssize_t got = ::read(file->fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    if (offset < binaryProbeBytes && piece.substr(0, binaryProbeBytes - offset).find('\0') != std::string_view::npos)
      return std::nullopt;
    lines += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    last = piece.back();
    offset += piece.size();
  }
  return lines + (last != '\n');
}

DiffFile tooLargeFile(const std::string& path, std::size_t lines) {
  return {path, DiffFile::Status::added(), true, {}, DiffFile::Counts{static_cast<std::int64_t>(lines), 0}};
}

// An untracked file past the largest shown: its lines counted in pieces,
// never held whole. Binary (a NUL early on) or unreadable: omitted.
DiffFile tooLargeUntracked(const std::string& path, const std::filesystem::path& fullPath) {
  std::optional<std::size_t> lines = linesOfFile(fullPath);
  return lines ? tooLargeFile(path, *lines) : omittedFile(path);
}

size_t hashCombine(size_t seed, size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

bool ShownLines::take(std::size_t lines, std::size_t bytes) {
  if (lines > linesLeft || bytes > bytesLeft) return false;
  linesLeft -= lines;
  bytesLeft -= bytes;
  return true;
}

void ShownLines::giveBack(std::size_t lines, std::size_t bytes) {
  linesLeft += lines;
  bytesLeft += bytes;
}

std::int64_t DiffFile::added() const {
  if (tooLarge) return tooLarge->added;
  std::int64_t count = 0;
  for (const Hunk& hunk : hunks)
    count += std::count_if(hunk.begin(), hunk.end(), [](const DiffLine& l) { return l.kind == DiffLine::Kind::added; });
  return count;
}

std::int64_t DiffFile::removed() const {
  if (tooLarge) return tooLarge->removed;
  std::int64_t count = 0;
  for (const Hunk& hunk : hunks)
    count +=
        std::count_if(hunk.begin(), hunk.end(), [](const DiffLine& l) { return l.kind == DiffLine::Kind::removed; });
  return count;
}

std::vector<DiffFile> ReviewDiff::parse(std::string_view diff) {
  ShownLines shown;
  DiffReader reader(0, shown);
  reader.read(diff);
  return std::move(reader).finish();
}

DiffFile ReviewDiff::untrackedFile(const std::string& path, const std::filesystem::path& fullPath, ShownLines& shown) {
  struct stat info {};
  if (::lstat(fullPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return omittedFile(path);
  if (static_cast<std::uintmax_t>(info.st_size) > largestShownFile) return tooLargeUntracked(path, fullPath);
  // Not following links: the entry may have been swapped since it was examined.
  std::optional<std::string> data = Files::read(fullPath, largestShownFile, Files::Links::refuse);
  if (!data) return tooLargeUntracked(path, fullPath);
  // An empty file is shown as an added file without lines: it is no binary.
  if (data->find('\0') < binaryProbeBytes) return omittedFile(path);
  std::string text = Utf8::repaired(std::move(*data));
  DiffFile file{path, DiffFile::Status::added(), false, {}};
  const std::size_t count = lineCount(text);
  if (count == 0) return file;
  if (count > ShownLines::fileLines || !shown.take(count, text.size())) return tooLargeFile(path, count);
  DiffFile::Hunk& hunk = file.hunks.emplace_back();
  hunk.reserve(count);
  std::int64_t number = 1;
  std::string_view rest = text;
  while (std::optional<std::string_view> line = Lines::takeFirst(rest, Lines::Breaks::carriageReturnLineFeed))
    hunk.push_back({DiffLine::Kind::added, std::nullopt, number++, *line});
  return file;
}

namespace {

constexpr std::array<std::string_view, 5> baseCandidates = {"origin/HEAD", "origin/main", "origin/master", "main",
                                                            "master"};

// What a step of a load found: its answer, or why git gave none.
struct Answer {
  std::optional<std::string> output;
  GitFailure failure;

  // git gave no answer for another reason than its judgement of the
  // repository (a bound, or it could not run): the load cannot go on.
  bool stopsLoad() const { return !output && failure.kind != GitFailure::Kind::refused; }
};

Answer gitIn(const std::string& top, std::vector<std::string> args, std::chrono::milliseconds timeout) {
  args.insert(args.begin(), {"-C", top});
  Answer answer;
  answer.output = Git::run(args, timeout, &answer.failure);
  return answer;
}

// The first base candidate that names a commit; "HEAD" when none does.
// Absent (`failure` says why) when git could not tell.
std::optional<std::string> baseRef(const std::string& top, const LoadBounds& bounds, GitFailure& failure) {
  for (std::string_view candidate : baseCandidates) {
    Answer answer = gitIn(top, {"rev-parse", "--verify", "--quiet", std::string(candidate) + "^{commit}"}, bounds.git);
    if (answer.output) return std::string(candidate);
    if (answer.stopsLoad()) {
      failure = std::move(answer.failure);
      return std::nullopt;
    }
  }
  return "HEAD";
}

std::string labelOf(const std::string& top, const std::string& ref, const LoadBounds& bounds) {
  std::string label = ref;
  if (ref == "origin/HEAD") {
    if (auto target = gitIn(top, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}, bounds.git).output)
      label = Git::trimmed(*target);
  }
  if (label.starts_with("origin/")) label.erase(0, 7);
  return label;
}

// The diff's arguments, comparing the work tree with `commit`, for the
// paths `pathspecs` name (after "--"), or all.
std::vector<std::string> diffArguments(const std::string& top, const std::string& commit,
                                       const std::vector<std::string>& pathspecs, bool namesOnly = false) {
  std::vector<std::string> args = {"-C",  top, "-c", "core.quotePath=false", "-c", "diff.autoRefreshIndex=false",
                                   "diff"};
  if (namesOnly) args.insert(args.end(), {"--name-status", "-z"});
  else args.insert(args.end(), {"--no-color", "--no-relative", "--src-prefix=a/", "--dst-prefix=b/"});
  args.insert(args.end(), {"-M", commit});
  if (!pathspecs.empty()) args.push_back("--");
  args.insert(args.end(), pathspecs.begin(), pathspecs.end());
  return args;
}

std::string literalPath(const std::string& path, bool excluded) {
  return (excluded ? ":(top,exclude,literal)" : ":(top,literal)") + path;
}

// A changed file as `diff --name-status -z` lists it: its status letter and
// its paths as git gave them (the old one first for a rename or copy).
struct Listed {
  char status = 'M';
  std::vector<std::string> paths;
};

std::vector<Listed> listedFiles(std::string_view output) {
  std::vector<Listed> out;
  const auto field = [&output]() {
    const std::size_t end = std::min(output.find('\0'), output.size());
    std::string taken(output.substr(0, end));
    output.remove_prefix(std::min(end + 1, output.size()));
    return taken;
  };
  while (!output.empty()) {
    const std::string status = field();
    if (status.empty()) continue;
    Listed listed{status.front(), {field()}};
    if (listed.status == 'R' || listed.status == 'C') listed.paths.push_back(field());
    out.push_back(std::move(listed));
  }
  return out;
}

// A file git could not diff within its memory bound: listed, too large to
// show.
DiffFile pastMemoryFile(const Listed& listed) {
  using Status = DiffFile::Status;
  const Status status = listed.status == 'A'   ? Status::added()
                        : listed.status == 'D' ? Status::deleted()
                        : listed.status == 'R' ? Status::renamed(Utf8::repaired(listed.paths.front()))
                                               : Status::modified();
  return {Utf8::repaired(listed.paths.back()), status, true, {}, std::nullopt, true};
}

PathStamps stampsOf(const std::string& top, const std::vector<std::string>& paths) {
  std::vector<std::string> full;
  for (const std::string& path : paths) full.push_back(top + "/" + path);
  return PathStamps::of(std::move(full));
}

// The diff of the work tree against one commit, and what it found.
struct TrackedDiff {
  const GitSettings& settings;
  std::string commit;
  const LoadBounds& bounds;
  ShownLines& shown;
  std::vector<DiffFile> files;
  std::vector<Listed> pastMemory;
  GitFailure failure;

  // Diffs the files `pathspecs` name in one git; false when git gave no
  // answer (what it handed over is dropped).
  bool diff(const std::vector<std::string>& pathspecs) {
    const ShownLines before = shown;
    DiffReader reader(streamedHunkReserve, shown);
    if (Git::runStreamed(
            diffArguments(settings.top(), commit, pathspecs), [&](std::string_view lines) { reader.read(lines); },
            bounds.diff, &failure, &settings)) {
      std::vector<DiffFile> read = std::move(reader).finish();
      files.insert(files.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
      return true;
    }
    shown = before;
    return false;
  }

  // Diffs `listed` (the files of a diff past the memory bound) in halves
  // until each part fits, or is one file, which is then too large to show.
  bool diffInParts(std::span<const Listed> listed) {
    std::vector<std::string> pathspecs;
    for (const Listed& file : listed)
      for (const std::string& path : file.paths) pathspecs.push_back(literalPath(path, false));
    if (diff(pathspecs)) return true;
    if (failure.kind != GitFailure::Kind::overMemory) return false;
    if (listed.size() == 1) {
      pastMemory.push_back(listed.front());
      return true;
    }
    const std::size_t half = listed.size() / 2;
    return diffInParts(listed.first(half)) && diffInParts(listed.subspan(half));
  }
};

// At most this many files' paths go on one git's command line.
constexpr std::size_t filesPerPart = 256;

// The diff of the work tree against the base; absent when git could not
// make it, and then `failure` says why. Read while git writes: a large diff
// is mostly read by the time git is done. A diff past git's memory bound
// is made again in parts, so that only the files that pass it alone are
// left out, listed too large to show; such a file `previous` found (the
// same commit, the same stamps) is not given to git again.
std::optional<std::vector<DiffFile>> trackedChanges(const GitSettings& settings, const std::string& ref,
                                                    const LoadBounds& bounds, const ReviewDiff* previous,
                                                    ShownLines& shown, GitFailure& failure,
                                                    std::map<std::string, ReviewDiff::PastMemory>& pastMemory) {
  const std::string& top = settings.top();
  Answer mergeBase = gitIn(top, {"merge-base", "HEAD", ref}, bounds.git);
  if (mergeBase.stopsLoad()) {
    failure = std::move(mergeBase.failure);
    return std::nullopt;
  }
  std::string commit = mergeBase.output ? Git::trimmed(*mergeBase.output) : "HEAD";
  if (commit == "HEAD") {
    // The diff's git knows no refs: it is given the commit itself.
    Answer head = gitIn(top, {"rev-parse", "--verify", "HEAD^{commit}"}, bounds.git);
    if (!head.output) {
      failure = std::move(head.failure);
      return std::nullopt;
    }
    commit = Git::trimmed(*head.output);
  }
  TrackedDiff tracked{settings, commit, bounds, shown, {}, {}, {}};
  std::vector<std::string> excluded;
  if (previous != nullptr) {
    for (const DiffFile& file : previous->files) {
      auto found = previous->pastMemory.find(file.path);
      if (!file.pastMemory || found == previous->pastMemory.end() || found->second.commit != commit) continue;
      std::vector<std::string> paths = {file.path};
      if (file.status.kind == DiffFile::Status::Kind::renamed) paths.insert(paths.begin(), file.status.oldPath);
      if (stampsOf(top, paths) != found->second.stamps) continue;
      tracked.files.push_back(file);
      pastMemory[file.path] = found->second;
      for (const std::string& path : paths) excluded.push_back(literalPath(path, true));
    }
  }
  if (tracked.diff(excluded)) return std::move(tracked.files);
  if (tracked.failure.kind != GitFailure::Kind::overMemory) {
    failure = std::move(tracked.failure);
    return std::nullopt;
  }
  const std::optional<std::string> names =
      Git::runBytes(diffArguments(top, commit, excluded, true), bounds.diff, &failure, &settings);
  if (!names) return std::nullopt;
  const std::vector<Listed> listed = listedFiles(*names);
  for (std::size_t at = 0; at < listed.size(); at += filesPerPart) {
    if (!tracked.diffInParts(std::span(listed).subspan(at, std::min(filesPerPart, listed.size() - at)))) {
      failure = std::move(tracked.failure);
      return std::nullopt;
    }
  }
  for (const Listed& file : tracked.pastMemory) {
    DiffFile shownFile = pastMemoryFile(file);
    pastMemory[shownFile.path] = {commit, stampsOf(top, file.paths)};
    tracked.files.push_back(std::move(shownFile));
  }
  return std::move(tracked.files);
}

struct UntrackedListing {
  std::optional<std::string> names;  // NUL-separated
  GitFailure failure;
};

UntrackedListing untrackedNames(const GitSettings& settings, std::chrono::milliseconds timeout) {
  UntrackedListing listing;
  listing.names = Git::runBytes({"-C", settings.top(), "ls-files", "--others", "--exclude-standard", "-z"}, timeout,
                                &listing.failure, &settings);
  return listing;
}

// An untracked file's name as git gave it (bytes, not always UTF-8) and as
// the review lists it (bad sequences replaced, as git's diff shows them).
struct UntrackedName {
  std::string bytes;
  std::string path;
};

std::vector<UntrackedName> splitNames(const std::string& names) {
  std::vector<UntrackedName> out;
  size_t start = 0;
  while (start < names.size()) {
    size_t end = std::min(names.find('\0', start), names.size());
    if (end > start) {
      std::string bytes = names.substr(start, end - start);
      std::string path = Utf8::repaired(bytes);
      out.push_back({std::move(bytes), std::move(path)});
    }
    start = end + 1;
  }
  return out;
}

std::string sortKey(const DiffFile& file) { return Utf8::composed(file.path); }

void sortByPath(std::vector<DiffFile>& files) {
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) keys.emplace_back(sortKey(files[i]), i);
  // Byte order of UTF-8 is the order of its scalar values; the index keeps it stable.
  std::sort(keys.begin(), keys.end());
  std::vector<DiffFile> sorted;
  sorted.reserve(files.size());
  for (const auto& key : keys) sorted.push_back(std::move(files[key.second]));
  files = std::move(sorted);
}

// What a load has before it reads any untracked file: the tracked changes,
// read whole, and the untracked files' names and stamps.
struct Parts {
  std::string top;
  std::string baseLabel;
  std::vector<DiffFile> tracked;  // sorted by path
  std::vector<UntrackedName> untrackedNames;
  std::map<std::string, std::optional<FileStamp>> stamps;  // by path
  // Two names listed under one path (they differ only in bytes that are
  // not UTF-8): their stamps cannot be told apart by path.
  bool pathsRepeat = false;
  std::optional<GitFailure> failure;  // why git could not list the changes
  std::map<std::string, ReviewDiff::PastMemory> pastMemory;
};

Parts failed(GitFailure failure, std::string baseLabel = "HEAD") {
  Parts parts;
  parts.baseLabel = std::move(baseLabel);
  parts.failure = std::move(failure);
  return parts;
}

std::optional<Parts> loadParts(const std::string& folder, const LoadBounds& bounds, const ReviewDiff* previous,
                               ShownLines& shown) {
  // git refusing the folder: no work tree, or none with a commit. Any other
  // failure is told as what it is.
  GitFailure failure;
  const std::optional<GitSettings> settings = GitSettings::read(folder, bounds.git, &failure);
  if (!settings) return failure.kind == GitFailure::Kind::refused ? std::nullopt : std::optional(failed(failure));
  Parts parts;
  parts.top = settings->top();
  if (parts.top.empty()) return std::nullopt;
  Answer head = gitIn(parts.top, {"rev-parse", "--verify", "--quiet", "HEAD"}, bounds.git);
  if (head.stopsLoad()) return failed(std::move(head.failure));
  if (!head.output) return std::nullopt;
  // Untracked files are listed while the diff is made and read. The default
  // launch policy lists them here, after the diff, when no thread can be had.
  auto untracked = std::async([&settings, &bounds] { return untrackedNames(*settings, bounds.git); });
  const std::optional<std::string> ref = baseRef(parts.top, bounds, failure);
  if (!ref) {
    untracked.wait();
    return failed(std::move(failure));
  }
  parts.baseLabel = labelOf(parts.top, *ref, bounds);
  std::optional<std::vector<DiffFile>> tracked =
      trackedChanges(*settings, *ref, bounds, previous, shown, failure, parts.pastMemory);
  UntrackedListing listing = untracked.get();
  if (!tracked) return failed(std::move(failure), parts.baseLabel);
  if (!listing.names) return failed(std::move(listing.failure), parts.baseLabel);
  parts.tracked = std::move(*tracked);
  sortByPath(parts.tracked);
  parts.untrackedNames = splitNames(*listing.names);
  // Taken before any file is read: a file that changes while it is read
  // has another stamp at the next load, which reads it again.
  for (const UntrackedName& name : parts.untrackedNames) {
    const bool added = parts.stamps.emplace(name.path, FileStamp::of(parts.top + "/" + name.bytes)).second;
    parts.pathsRepeat = parts.pathsRepeat || !added;
  }
  return parts;
}

// The untracked files of `previous` by path. A path can also be a tracked
// file's (one deleted from the index is listed deleted and untracked), but
// an untracked file is always listed added, and nothing tracked under that
// path is.
std::map<std::string, const DiffFile*> untrackedOf(const ReviewDiff& previous) {
  std::map<std::string, const DiffFile*> out;
  for (const DiffFile& file : previous.files) {
    if (file.status.kind == DiffFile::Status::Kind::added && previous.untracked.contains(file.path))
      out[file.path] = &file;
  }
  return out;
}

// Whether the tracked files of `previous` are `tracked`, in the same order.
bool sameTracked(const ReviewDiff& previous, const std::map<std::string, const DiffFile*>& previousUntracked,
                 const std::vector<DiffFile>& tracked) {
  auto next = tracked.begin();
  for (const DiffFile& file : previous.files) {
    auto untracked = previousUntracked.find(file.path);
    if (untracked != previousUntracked.end() && untracked->second == &file) continue;
    if (next == tracked.end() || !(*next == file)) return false;
    ++next;
  }
  return next == tracked.end();
}

// `previous`'s file for an untracked file whose stamp did not change, when
// a fresh read would give the same: one that took lines takes them again,
// an empty one stays empty, and one too large by its size keeps its counted
// lines. One too large for what the review had left is read again (there may
// be room now), and so is an omitted one (cheap to tell again, and one that
// could not be read may be readable now).
const DiffFile* reusable(const DiffFile* before, const ReviewDiff::Untracked& found, ShownLines& shown) {
  if (before == nullptr || !found.stamp) return nullptr;
  if (found.lines > 0) return shown.take(found.lines, found.bytes) ? before : nullptr;
  if (before->tooLarge) return static_cast<std::uintmax_t>(found.stamp->size) > largestShownFile ? before : nullptr;
  return before->omitted ? nullptr : before;
}

void addUntracked(const Parts& parts, const ReviewDiff* previous, ReviewDiff& result, ShownLines& shown) {
  const std::map<std::string, const DiffFile*> before =
      previous ? untrackedOf(*previous) : std::map<std::string, const DiffFile*>{};
  for (const UntrackedName& name : parts.untrackedNames) {
    const std::optional<FileStamp>& stamp = parts.stamps.at(name.path);
    if (previous != nullptr && !parts.pathsRepeat) {
      auto was = previous->untracked.find(name.path);
      auto file = before.find(name.path);
      if (was != previous->untracked.end() && was->second.stamp == stamp && file != before.end()) {
        if (const DiffFile* kept = reusable(file->second, was->second, shown)) {
          result.files.push_back(*kept);
          result.untracked[name.path] = was->second;
          continue;
        }
      }
    }
    const ShownLines left = shown;
    result.files.push_back(ReviewDiff::untrackedFile(name.path, parts.top + "/" + name.bytes, shown));
    result.untracked[name.path] = {stamp, left.linesLeft - shown.linesLeft, left.bytesLeft - shown.bytesLeft};
  }
}

// A load; with `previous`, untracked files that did not change are not read
// again, and a load that equals `previous` builds nothing.
ReviewReload build(const std::string& folder, const ReviewDiff* previous, const LoadBounds& bounds) {
  // Taken before the first git: a file changed while the gits run makes
  // the next load's stamp another.
  PathStamps repository = RepositoryStamp::of(folder);
  if (previous != nullptr && previous->failedOn == repository) return {true, std::nullopt};
  ShownLines shown;
  std::optional<Parts> parts = loadParts(folder, bounds, previous, shown);
  if (!parts) return {};
  if (parts->failure) {
    ReviewDiff failed{parts->baseLabel, {}, std::move(parts->failure->text)};
    if (parts->failure->bounded()) failed.failedOn = std::move(repository);
    return {false, std::move(failed)};
  }
  if (previous != nullptr && previous->failure.empty() && !parts->pathsRepeat &&
      parts->baseLabel == previous->baseLabel && parts->stamps.size() == previous->untracked.size() &&
      std::all_of(parts->stamps.begin(), parts->stamps.end(),
                  [&](const auto& entry) {
                    // No stamp on either side: no regular file, listed omitted whatever it is.
                    auto was = previous->untracked.find(entry.first);
                    return was != previous->untracked.end() && was->second.stamp == entry.second;
                  }) &&
      sameTracked(*previous, untrackedOf(*previous), parts->tracked)) {
    return {true, std::nullopt};
  }
  ReviewDiff result{parts->baseLabel, std::move(parts->tracked)};
  result.pastMemory = std::move(parts->pastMemory);
  addUntracked(*parts, previous, result, shown);
  sortByPath(result.files);
  return {false, std::move(result)};
}

}  // namespace

std::optional<ReviewDiff> ReviewDiff::load(const std::string& folder, const LoadBounds& bounds) {
  return build(folder, nullptr, bounds).diff;
}

ReviewReload ReviewDiff::reload(const std::string& folder, const ReviewDiff& previous, const LoadBounds& bounds) {
  return build(folder, &previous, bounds);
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
      .set("oldNumber", line.oldNumber.optional())
      .set("newNumber", line.newNumber.optional())
      .set("text", line.text.str())
      .take();
}

size_t std::hash<DiffLine>::operator()(const DiffLine& line) const noexcept {
  size_t seed = static_cast<size_t>(line.kind);
  seed = hashCombine(seed, line.oldNumber ? std::hash<std::int64_t>()(*line.oldNumber) : 0x51);
  seed = hashCombine(seed, line.newNumber ? std::hash<std::int64_t>()(*line.newNumber) : 0x52);
  return hashCombine(seed, std::hash<LineText>()(line.text));
}

size_t std::hash<DiffFile>::operator()(const DiffFile& file) const noexcept {
  size_t seed = std::hash<std::string>()(file.path);
  seed = hashCombine(seed, static_cast<size_t>(file.status.kind));
  seed = hashCombine(seed, std::hash<std::string>()(file.status.oldPath));
  seed = hashCombine(seed, file.omitted);
  seed = hashCombine(seed, file.pastMemory);
  if (file.tooLarge) {
    seed = hashCombine(seed, std::hash<std::int64_t>()(file.tooLarge->added));
    seed = hashCombine(seed, std::hash<std::int64_t>()(file.tooLarge->removed));
  }
  seed = hashCombine(seed, file.hunks.size());
  for (const DiffFile::Hunk& hunk : file.hunks) {
    seed = hashCombine(seed, hunk.size());
    for (const DiffLine& line : hunk) seed = hashCombine(seed, std::hash<DiffLine>()(line));
  }
  return seed;
}

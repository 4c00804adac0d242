#include "review/Git.h"

#include "base/Blanks.h"
#include "base/ChildProcess.h"
#include "base/Files.h"
#include "base/Lines.h"
#include "base/Paths.h"
#include "base/Utf8.h"
#include "review/GitCommand.h"
#include "review/GitMemory.h"
#include "review/GitSettings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

namespace {

constexpr const char* gitPath = "/usr/bin/git";

// Whether git stopped as an allocation failed: it went past its memory
// bound (its share of GitMemory). git says so in one of these words.
bool ranOutOfMemory(const ChildProcess::Result& result) {
  return result.errors.find("Out of memory") != std::string::npos ||
         result.errors.find("Cannot allocate memory") != std::string::npos;
}

// Why a git gave no answer: what ended it, or the last line it wrote to its
// standard error (normally "fatal: ...").
GitFailure failureOf(const ChildProcess::Result& result, std::chrono::milliseconds timeout, std::size_t memory) {
  using Kind = GitFailure::Kind;
  if (result.timedOut)
    return {Kind::timedOut, "git gave no answer within " + std::to_string(timeout.count() / 1000) + " s"};
  if (result.overProcessorTime) return {Kind::overProcessorTime, "git gave no answer within its processor time"};
  if (ranOutOfMemory(result))
    return {Kind::overMemory, "git gave no answer within " + GitMemory::named(memory) + " of memory"};
  const std::vector<std::string_view> lines = Lines::nonEmpty(result.errors);
  // Its output is read to the end, so a broken pipe is one of git's own:
  // a program it started for the repository ended first (the fetch a
  // partial clone starts for a missing object, which finds no protocol
  // allowed). Which of the two ends first is the machine's timing; either
  // way git could not do what the repository asked.
  if (result.signal == SIGPIPE) {
    if (!lines.empty()) return {Kind::refused, Utf8::repaired(Git::trimmed(lines.back()))};
    return {Kind::refused, "git ended as a program it started went away"};
  }
  if (!result.exitCode) return {Kind::notRun, "git could not be started, or was stopped"};
  if (!lines.empty()) return {Kind::refused, Utf8::repaired(Git::trimmed(lines.back()))};
  return {Kind::refused, "git ended with status " + std::to_string(*result.exitCode)};
}

// A git's arguments, and what it gets beside them: the settings it runs on
// when it reads the work tree (read here when the caller gave none).
struct GitArgv {
  std::vector<std::string> argv;
  std::optional<GitSettings> ownSettings;
  const GitSettings* settings = nullptr;
};

// The folder `args` runs git in ("-C folder"); "." when none is named.
std::string folderOf(const std::vector<std::string>& args) {
  std::string folder = ".";
  for (std::size_t at = 0; at + 1 < args.size() && (args[at] == "-C" || args[at] == "-c"); at += 2)
    if (args[at] == "-C") folder = args[at + 1];
  return folder;
}

// git's arguments for `args`, or absent (and `failure` says why) when the
// settings a git reading the work tree needs could not be read.
std::optional<GitArgv> gitArgv(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                               GitFailure* failure, const GitSettings* settings) {
  GitArgv out;
  out.settings = settings;
  if (GitCommand::readsWorkTree(args) && !settings) {
    out.ownSettings = GitSettings::read(folderOf(args), timeout, failure);
    if (!out.ownSettings) return std::nullopt;
  }
  out.argv = GitCommand::arguments(args);
  out.argv.insert(out.argv.begin(), gitPath);
  return out;
}

ChildProcess::Options gitOptions(const GitArgv& git) {
  ChildProcess::Options options;
  options.environment = GitCommand::environment();
  options.keepErrors = true;
  const GitSettings* settings = git.ownSettings ? &*git.ownSettings : git.settings;
  if (settings && GitCommand::readsWorkTree({git.argv.begin() + 1, git.argv.end()})) {
    const std::vector<std::string> entries = settings->environment();
    options.environment.insert(options.environment.end(), entries.begin(), entries.end());
    options.handedDescriptors = settings->descriptors();
  }
  return options;
}

// The files git keeps for a folder's place (.git, HEAD) are a line or two.
constexpr std::size_t largestGitFile = 64 * 1024;

// The path without its last component ("/a/b" gives "/a", "/a" gives "/").
std::string parentPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The main work tree of a linked worktree whose repository keeps its files in
// `commonDir`. A submodule's common folder lies inside the superproject's .git
// and names its work tree in its configuration, which git itself reads.
std::string mainWorkTree(const std::string& commonDir) {
  if (Paths::lastComponent(commonDir) != ".git") {
    std::optional<std::string> top = Git::run({"-C", commonDir, "rev-parse", "--show-toplevel"});
    if (top && !Git::trimmed(*top).empty()) return Git::trimmed(*top);
  }
  return parentPath(commonDir);
}

// An absolute path without "." and ".." components or a trailing "/"; absent
// when a relative path meets a current folder that is gone.
std::optional<std::string> standardised(const std::string& path) {
  std::filesystem::path full(path);
  if (!full.is_absolute()) {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    full = current / full;
  }
  std::string out = full.lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A small file read whole, when it is valid UTF-8. Never waits on a fifo.
std::optional<std::string> readText(const std::string& path) {
  std::optional<std::string> bytes = Files::read(path, largestGitFile);
  if (!bytes || Utf8::repaired(*bytes) != *bytes) return std::nullopt;
  return bytes;
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The first `count` characters of valid UTF-8 text.
std::string firstCharacters(const std::string& text, size_t count) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size() && seen < count; ++seen) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

struct GitFolder {
  std::string path;
  std::string repo;
  std::optional<std::string> worktree;
};

// Whether `commonDir` is a submodule's git folder, which git keeps inside the
// superproject's as .git/modules/NAME (NAME may hold slashes).
bool isSubmoduleGitFolder(const std::string& commonDir) {
  size_t git = commonDir.find("/.git/");
  return git != std::string::npos && commonDir.find("/modules/", git) != std::string::npos;
}

// The name of the main work tree of a linked worktree whose repository keeps
// its files in `commonDir`: normally MAIN of MAIN/.git. A submodule's work
// tree is the submodule's own folder, named like the end of its git folder,
// not the folder above that inside the superproject's .git.
std::string mainWorkTreeName(const std::string& commonDir) {
  return isSubmoduleGitFolder(commonDir) ? Paths::lastComponent(commonDir)
                                         : Paths::lastComponent(parentPath(commonDir));
}

// The git folder a ".git" file in `dir` points to.
std::optional<GitFolder> redirectedGitFolder(const std::string& dir) {
  std::optional<std::string> text = readText(joined(dir, ".git"));
  constexpr std::string_view prefix = "gitdir: ";
  if (!text || !text->starts_with(prefix)) return std::nullopt;
  std::string target = Git::trimmed(std::string_view(*text).substr(prefix.size()));
  std::optional<std::string> gitDir = standardised(target.starts_with('/') ? target : joined(dir, target));
  if (!gitDir) return std::nullopt;
  if (Paths::lastComponent(parentPath(*gitDir)) == "worktrees")
    return GitFolder{*gitDir, mainWorkTreeName(parentPath(parentPath(*gitDir))), Paths::lastComponent(dir)};
  return GitFolder{*gitDir, Paths::lastComponent(dir), std::nullopt};
}

// The folder nearest `dir` (itself or one above) holding a ".git", and
// whether that is a folder (else a file naming the git folder).
struct GitEntry {
  std::string top;
  bool isFolder = false;
};

std::optional<GitEntry> gitEntryAbove(std::string dir) {
  struct stat info {};
  while (::stat(joined(dir, ".git").c_str(), &info) != 0) {
    if (dir == "/") return std::nullopt;
    dir = parentPath(dir);
  }
  return GitEntry{dir, S_ISDIR(info.st_mode)};
}

// A byte git never takes in a ref name: controls, space and the ones that
// mean something in revisions and patterns.
bool isRefNameByteRefused(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f || std::string_view(" ~^:?*[\\").find(char(byte)) != std::string_view::npos;
}

// git's rule for a full ref name (refs/heads/...), checked here rather than
// by starting git, which could hang on the repository it happens to be in:
// slash-separated components, none empty, none starting with "." or ending
// with ".lock"; no "..", no "@{", no refused byte; not ending with ".".
bool isValidRefName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.find("..") != std::string_view::npos ||
      name.find("@{") != std::string_view::npos) {
    return false;
  }
  if (std::any_of(name.begin(), name.end(), [](char c) { return isRefNameByteRefused(static_cast<unsigned char>(c)); }))
    return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view component = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (component.empty() || component.front() == '.' || component.ends_with(".lock")) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string branchFromHead(const std::string& head) {
  constexpr std::string_view prefix = "ref: refs/heads/";
  if (head.starts_with(prefix)) return head.substr(prefix.size());
  return "detached at " + firstCharacters(head, 7);
}

// Runs the git `git` within `limits`, its memory bound a share of the
// app's GitMemory, taken once free (a wait as long as the time limit at
// most); false (and `failure` says why) when it gave no answer.
bool runBounded(const GitArgv& git, ChildProcess::Limits limits, const ChildProcess::OutputSink& onOutput,
                ChildProcess::Result& result, GitFailure* failure) {
  const bool workTree = GitCommand::readsWorkTree({git.argv.begin() + 1, git.argv.end()});
  const std::optional<GitMemory::Share> share =
      GitMemory::shared().take(workTree, std::chrono::steady_clock::now() + limits.timeout);
  if (!share) {
    // Not a bound of this repository's: the next load may find the memory
    // free.
    if (failure)
      *failure = {GitFailure::Kind::notRun, "git could not start within " +
                                                std::to_string(limits.timeout.count() / 1000) +
                                                " s: the other reviews' gits held its memory"};
    return false;
  }
  limits.memory = share->bytes();
  result = ChildProcess::run(git.argv, limits, onOutput, gitOptions(git));
  if (result.succeeded()) return true;
  if (failure) *failure = failureOf(result, limits.timeout, share->bytes());
  return false;
}

}  // namespace

namespace Git {

std::optional<std::string> runBytes(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                                    GitFailure* failure, const GitSettings* settings) {
  const std::optional<GitArgv> git = gitArgv(args, timeout, failure, settings);
  if (!git) return std::nullopt;
  ChildProcess::Result result;
  if (!runBounded(*git, {.timeout = timeout}, nullptr, result, failure)) return std::nullopt;
  return std::move(result.output);
}

std::optional<std::string> run(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                               GitFailure* failure, const GitSettings* settings) {
  std::optional<std::string> output = runBytes(args, timeout, failure, settings);
  if (output) *output = Utf8::repaired(std::move(*output));
  return output;
}

bool runStreamed(const std::vector<std::string>& args, const std::function<void(std::string_view)>& onLines,
                 std::chrono::milliseconds timeout, GitFailure* failure, const GitSettings* settings) {
  const std::optional<GitArgv> git = gitArgv(args, timeout, failure, settings);
  if (!git) return false;
  // A line feed never sits inside a multi-byte sequence, so whole lines are
  // repaired exactly as the whole output would be.
  const auto handOver = [&](std::string whole) { onLines(Utf8::repaired(std::move(whole))); };
  std::string partial;  // a line git has not finished yet
  // No limit on the output's size: the reader keeps what it can use.
  const ChildProcess::Limits limits{.timeout = timeout, .outputLimit = std::numeric_limits<std::size_t>::max()};
  const auto onOutput = [&](std::string_view piece) {
    const size_t end = piece.rfind('\n');
    if (end == std::string_view::npos) {
      partial.append(piece);
      return;
    }
    partial.append(piece.substr(0, end + 1));
    handOver(std::exchange(partial, std::string(piece.substr(end + 1))));
  };
  ChildProcess::Result result;
  if (!runBounded(*git, limits, onOutput, result, failure)) return false;
  if (!partial.empty()) handOver(std::move(partial));
  return true;
}

RepoLocation locate(const std::string& folder, std::chrono::milliseconds timeout) {
  std::optional<std::string> output =
      run({"-C", folder, "rev-parse", "--path-format=absolute", "--git-common-dir", "--show-toplevel", "--git-dir"},
          timeout);
  if (!output) return locateFromFiles(folder);
  std::vector<std::string_view> lines = Lines::nonEmpty(*output);
  if (lines.size() != 3) return locateFromFiles(folder);
  const std::string commonDir(lines[0]);
  const std::string top(lines[1]);
  const std::string gitDir(lines[2]);
  // The main work tree is where the repository's own git folder serves; this
  // holds for a submodule too, whose git folder sits in the superproject.
  std::string root = gitDir == commonDir ? top : mainWorkTree(commonDir);
  std::string label = top == root ? "main" : Paths::lastComponent(top);
  return {root, Paths::lastComponent(root), label};
}

RepoLocation locateFromFiles(const std::string& folder) {
  const RepoLocation fallback{folder, Paths::lastComponent(folder), "main"};
  const std::optional<std::string> standard = standardised(folder);
  if (!standard) return fallback;
  const std::optional<GitEntry> entry = gitEntryAbove(*standard);
  if (!entry) return fallback;
  const std::string& dir = entry->top;
  const RepoLocation ownTree{dir, Paths::lastComponent(dir), "main"};
  if (entry->isFolder) return ownTree;
  const std::optional<GitFolder> gitFolder = redirectedGitFolder(dir);
  if (!gitFolder || !gitFolder->worktree) return ownTree;  // a submodule's work tree is its own
  // A linked worktree's git folder is <common>/worktrees/<name>.
  const std::string commonDir = parentPath(parentPath(gitFolder->path));
  if (isSubmoduleGitFolder(commonDir)) return ownTree;  // only git knows where that main tree is
  const std::string root = parentPath(commonDir);
  return {root, Paths::lastComponent(root), *gitFolder->worktree};
}

std::optional<GitPlace> place(const std::string& folder) {
  const std::optional<std::string> standard = standardised(folder);
  if (!standard) return std::nullopt;
  const std::string& full = *standard;
  const std::optional<GitEntry> entry = gitEntryAbove(full);
  if (!entry) return std::nullopt;
  const std::string& dir = entry->top;
  std::optional<GitFolder> gitFolder = entry->isFolder
                                           ? GitFolder{joined(dir, ".git"), Paths::lastComponent(dir), std::nullopt}
                                           : redirectedGitFolder(dir);
  if (!gitFolder) return std::nullopt;
  std::optional<std::string> head = readText(joined(gitFolder->path, "HEAD"));
  if (!head) return std::nullopt;
  std::string subpath = full.substr(std::min(dir.size(), full.size()));
  size_t first = subpath.find_first_not_of('/');
  subpath = first == std::string::npos ? "" : subpath.substr(first);
  while (!subpath.empty() && subpath.back() == '/') subpath.pop_back();
  return GitPlace{gitFolder->repo, gitFolder->worktree, branchFromHead(trimmed(*head)), subpath};
}

std::optional<GitFolders> folders(const std::string& folder) {
  const std::optional<std::string> standard = standardised(folder);
  if (!standard) return std::nullopt;
  const std::optional<GitEntry> entry = gitEntryAbove(*standard);
  if (!entry) return std::nullopt;
  if (entry->isFolder) {
    const std::string gitDir = joined(entry->top, ".git");
    return GitFolders{entry->top, gitDir, gitDir};
  }
  const std::optional<GitFolder> gitFolder = redirectedGitFolder(entry->top);
  if (!gitFolder) return std::nullopt;
  // A linked worktree's git folder names the repository's own in
  // "commondir", most often as "../..".
  std::string commonDir = gitFolder->path;
  if (const std::optional<std::string> common = readText(joined(gitFolder->path, "commondir"))) {
    const std::string named = trimmed(*common);
    if (std::optional<std::string> full = standardised(named.starts_with('/') ? named : joined(gitFolder->path, named)))
      commonDir = std::move(*full);
  }
  return GitFolders{entry->top, gitFolder->path, std::move(commonDir)};
}

bool isValidBranchName(const std::string& branch) {
  // git takes "-x" for an option and refuses "HEAD" as a branch; the rest
  // is its rule for the full ref name.
  if (branch.empty() || branch.front() == '-' || branch == "HEAD") return false;
  return isValidRefName("refs/heads/" + branch);
}

std::string trimmed(std::string_view output) { return Blanks::trimmed(output, Blanks::asciiWhiteSpace); }

}  // namespace Git

#pragma once
// The one way the system runs git, and where a folder sits in git. Stateless
// functions: any thread, several at once. `run` and `locate` start processes
// and block (never for longer than the time-out): never on the main thread of
// the app. `locateFromFiles`, `place` and `isValidBranchName` only read
// files or check text.

#include "review/GitFailure.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The project a folder belongs to: the repository's main work tree and the
/// worktree label under which the folder's sessions are listed.
struct RepoLocation {
  std::string root;           // the main work tree; the folder itself outside a repository
  std::string name;           // last component of root
  std::string worktreeLabel;  // "main", or the linked worktree's folder name

  bool operator==(const RepoLocation&) const = default;
};

/// Where exactly a folder lies in git, as the window header shows it.
struct GitPlace {
  std::string repo;                     // the main work tree's folder name
  std::optional<std::string> worktree;  // the linked worktree's folder name
  std::string branch;                   // or "detached at 1234abc"
  std::string subpath;                  // below the work tree's top, no leading or trailing "/"

  bool operator==(const GitPlace&) const = default;
};

/// Where a repository keeps its files: the work tree's top, its git folder
/// and the folder it shares with its other worktrees (the git folder itself
/// but for a linked worktree).
struct GitFolders {
  std::string top;
  std::string gitDir;
  std::string commonDir;

  bool operator==(const GitFolders&) const = default;
};

class GitSettings;

namespace Git {

constexpr std::chrono::milliseconds defaultTimeout{10'000};

/// Runs /usr/bin/git with `args` (no shell, no search path), set up as
/// GitCommand says, so that no program a repository's configuration names
/// starts. For reading only. A command that reads the work tree's files runs
/// on `settings` (GitSettings), read for the `-C` folder first when none are
/// given. The standard output as UTF-8 (bad sequences replaced) when git
/// exits with status 0; absent on any failure, and then `failure`, when
/// given, says why. A git not done within `timeout` is killed with everything
/// it started, and its answer is absent.
std::optional<std::string> run(const std::vector<std::string>& args, std::chrono::milliseconds timeout = defaultTimeout,
                               GitFailure* failure = nullptr, const GitSettings* settings = nullptr);

/// As `run`, but the output as git wrote it: file names are bytes, which
/// need not be UTF-8.
std::optional<std::string> runBytes(const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout = defaultTimeout, GitFailure* failure = nullptr,
                                    const GitSettings* settings = nullptr);

/// As `run`, but git's output goes to `onLines` while git still writes it, in
/// pieces of whole lines (each ends after a line feed; the last may end
/// without one), repaired as `run` repairs its answer. The output may be of
/// any size: `onLines` keeps what it needs. Whether git exited
/// with status 0 in time: when not, the pieces handed over are not git's
/// answer and must be dropped, and `failure` says why.
bool runStreamed(const std::vector<std::string>& args, const std::function<void(std::string_view)>& onLines,
                 std::chrono::milliseconds timeout = defaultTimeout, GitFailure* failure = nullptr,
                 const GitSettings* settings = nullptr);

/// One answer of git (a name, a commit, a folder) without the blanks and line
/// breaks around it.
std::string trimmed(std::string_view output);

/// The project of `folder`, asking git once (twice for a linked worktree of a
/// submodule). Where git gives no answer (it refuses the repository, fails
/// or runs out of time), what the repository's files say (`locateFromFiles`):
/// git saying nothing is no reason to file the folder elsewhere.
RepoLocation locate(const std::string& folder, std::chrono::milliseconds timeout = defaultTimeout);

/// What `locate` most likely answers, from the repository's files alone:
/// never starts git, never waits on a FIFO. Right for a plain repository and
/// its linked worktrees reached by their own paths; git's answer differs
/// where it resolves links or knows more (a linked worktree of a submodule).
RepoLocation locateFromFiles(const std::string& folder);

/// Where `folder` lies, from the repository's files alone. Absent outside a
/// repository and when its files cannot be read.
std::optional<GitPlace> place(const std::string& folder);

/// Where the repository holding `folder` keeps its files, from its files
/// alone, as `place` finds them: never starts git, never waits on a FIFO.
/// Absent outside a repository and when its files cannot be read.
std::optional<GitFolders> folders(const std::string& folder);

/// Whether git accepts `branch` as a branch name, taken literally (what
/// `git check-ref-format --branch` accepts outside a repository), by git's
/// rules without starting git: no process, so any thread may ask. Only such
/// names keep a worktree folder inside <repoName>-worktrees: git refuses
/// "..", leading "-" or "/", and the like.
bool isValidBranchName(const std::string& branch);

}  // namespace Git

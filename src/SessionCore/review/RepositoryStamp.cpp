#include "review/RepositoryStamp.h"

#include "base/Files.h"
#include "base/Paths.h"
#include "review/Git.h"

#include <cstdlib>

namespace {

// A HEAD file is a line; one longer names no ref.
constexpr std::size_t largestHead = 4096;

// The ref HEAD is on ("refs/heads/main"), read after HEAD's stamp was taken:
// a HEAD changed since has another stamp at the next pass.
std::string headRef(const std::string& gitDir) {
  const std::optional<std::string> head = Files::read(gitDir + "/HEAD", largestHead);
  constexpr std::string_view prefix = "ref: ";
  if (!head || !head->starts_with(prefix)) return {};
  std::string ref = Git::trimmed(std::string_view(*head).substr(prefix.size()));
  return ref.starts_with("refs/") && ref.find("..") == std::string::npos ? ref : std::string();
}

// Where git finds the user's own settings, ignores and attributes.
std::string userConfigFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') return std::string(configHome) + "/git";
  return (Paths::home() / ".config/git").string();
}

}  // namespace

namespace RepositoryStamp {

PathStamps of(const std::string& folder) {
  const std::optional<GitFolders> found = Git::folders(folder);
  if (!found) return PathStamps::of({folder});
  const std::string& git = found->gitDir;
  const std::string& common = found->commonDir;
  const std::string user = userConfigFolder();
  std::vector<std::string> paths = {
      found->top,
      found->top + "/.git",
      git + "/HEAD",
      git + "/index",
      git + "/config.worktree",
      common + "/config",
      common + "/objects",
      common + "/objects/info/alternates",
      common + "/info/attributes",
      common + "/info/exclude",
      common + "/packed-refs",
      common + "/shallow",
      common + "/refs/remotes/origin/HEAD",
      common + "/refs/remotes/origin/main",
      common + "/refs/remotes/origin/master",
      common + "/refs/heads/main",
      common + "/refs/heads/master",
      found->top + "/.gitignore",
      found->top + "/.gitattributes",
      (Paths::home() / ".gitconfig").string(),
      user + "/config",
      user + "/ignore",
      user + "/attributes",
      "/etc/gitconfig",
  };
  // HEAD's stamp is taken before its text is read for the ref it names.
  PathStamps stamps = PathStamps::of(std::move(paths));
  const std::string ref = headRef(git);
  if (!ref.empty()) {
    PathStamps branch = PathStamps::of({common + "/" + ref});
    stamps.paths.push_back(std::move(branch.paths.front()));
    stamps.stamps.insert(stamps.stamps.end(), branch.stamps.begin(), branch.stamps.end());
  }
  return stamps;
}

}  // namespace RepositoryStamp

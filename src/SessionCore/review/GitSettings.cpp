/*
 * Builds what a git reading a work tree runs on instead of its configuration files. `read` asks
 * git for the three folders, lists every setting, keeps what `decidedSettings` allows, seals that
 * text in memory and prepares this user's common folder. Its gits then take `environment()` and,
 * as descriptors 3 and 4, `descriptors()`, which the folder's `config` and `info` links name.
 */
#include "review/GitSettings.h"

#include "base/Files.h"
#include "base/Lines.h"
#include "review/Git.h"
#include "review/GitCommand.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::array<std::pair<const char*, const char*>, 2> commonFolderLinks = {
    std::pair{"config", "/proc/self/fd/3"}, std::pair{"info", "/proc/self/fd/4"}};

std::string folderBase() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime path that is a real folder is used; otherwise the temporary folder,
  // or "/tmp" when that cannot be found.
  if (runtime != nullptr && runtime[0] == '/' && Files::isRealFolder(runtime)) return runtime;
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  return error ? "/tmp" : temporary.string();
}

// The link `name` in `folder` pointing at `target`, made when missing.
bool hasLink(int folder, const char* name, const char* target) {
  // A link already there is kept, but then must point at exactly `target`, or the folder is not
  // used.
  if (::symlinkat(target, folder, name) != 0 && errno != EEXIST) return false;
  std::array<char, 64> read{};
  const ssize_t length = ::readlinkat(folder, name, read.data(), read.size());
  // readlinkat writes no NUL, so the target is compared by the length it returns.
  return length > 0 && std::string_view(read.data(), static_cast<std::size_t>(length)) == target;
}

bool hasEmptyRefs(int folder) {
  if (::mkdirat(folder, "refs", 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // Not followed: `refs` must be a folder itself, not a link to one.
  return ::fstatat(folder, "refs", &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

// The decided settings in memory, sealed: no git can change what the next
// one reads.
UniqueFd settingsInMemory(const std::string& text) {
  UniqueFd fd(::memfd_create("parlowen-git-settings", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd || !Files::writeAll(fd.get(), text)) return {};
  // Sealed only after the text is written: then neither it nor its size can change, nor the seals.
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) return {};
  return fd;
}

void fail(GitFailure* failure, const std::string& text) {
  if (failure) *failure = {GitFailure::Kind::notRun, text};
}

}  // namespace

std::optional<std::string> GitSettings::commonFolder() {
  const std::string path = folderBase() + "/parlowen-" + std::to_string(::geteuid()) + "-git-common";
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  // Another user's folder of that name (made first in a shared temporary
  // folder) could hold any configuration: never used.
  if (!folder || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return std::nullopt;
  for (const auto& [name, target] : commonFolderLinks)
    if (!hasLink(folder.get(), name, target)) return std::nullopt;
  if (!hasEmptyRefs(folder.get())) return std::nullopt;
  return path;
}

std::optional<GitSettings> GitSettings::read(const std::string& folder, std::chrono::milliseconds timeout,
                                             GitFailure* failure) {
  // rev-parse and config are commands that read no work tree, so these runs need no GitSettings of
  // their own.
  const std::optional<std::string> places = Git::run(
      {"-C", folder, "rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"},
      timeout, failure);
  if (!places) return std::nullopt;
  const std::vector<std::string_view> lines = Lines::nonEmpty(*places);
  // Top, git folder and common folder, one per line; any other count is no work tree.
  if (lines.size() != 3) {
    fail(failure, "git named no work tree for this folder");
    return std::nullopt;
  }
  GitSettings out;
  out.top_ = std::string(lines[0]);
  out.gitDir_ = std::string(lines[1]);
  out.commonDir_ = std::string(lines[2]);
  const std::optional<std::string> listing =
      Git::runBytes(GitCommand::settingsListing({"-C", out.top_}), timeout, failure);
  if (!listing) return std::nullopt;
  out.text_ = GitCommand::decidedSettings(*listing);
  std::optional<std::string> common = commonFolder();
  out.settings_ = settingsInMemory(out.text_);
  if (!common || !out.settings_) {
    fail(failure, "git's settings could not be set aside: " + std::string(std::strerror(errno)));
    return std::nullopt;
  }
  out.commonFolder_ = std::move(*common);
  // Without an info folder of its own, the repository reads an empty one.
  out.info_ = UniqueFd(::open((out.commonDir_ + "/info").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.info_) out.info_ = UniqueFd(::open((out.commonFolder_ + "/refs").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return out;
}

std::vector<std::string> GitSettings::environment() const {
  // With GIT_COMMON_DIR the app's folder, the configuration git finds there is the `config` link
  // to descriptor 3; the system and user files are turned off.
  return {"GIT_DIR=" + gitDir_,    "GIT_COMMON_DIR=" + commonFolder_, "GIT_OBJECT_DIRECTORY=" + commonDir_ + "/objects",
          "GIT_WORK_TREE=" + top_, "GIT_CONFIG_NOSYSTEM=1",           "GIT_CONFIG_GLOBAL=/dev/null"};
}

/*
 * Writes settings text to a file mkostemp names uniquely in the temporary folder and owns that
 * path: destruction or move-assignment unlinks it, and a moved-from object holds an empty path
 * that removes nothing.
 */
#include "review/GitSettingsFile.h"

#include "base/Files.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

std::optional<GitSettingsFile> GitSettingsFile::write(std::string_view text) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  const std::string pattern = (error ? std::filesystem::path("/tmp") : folder) / "parlowen-git-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkostemp fills the X's in `name` in place, so `name` then holds the file's path.
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return std::nullopt;
  // Owned before writing, so a failed write still unlinks the file.
  GitSettingsFile file{std::string(name.data())};
  if (!Files::writeAll(fd.get(), text)) return std::nullopt;
  return file;
}

GitSettingsFile::~GitSettingsFile() { remove(); }

GitSettingsFile::GitSettingsFile(GitSettingsFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

GitSettingsFile& GitSettingsFile::operator=(GitSettingsFile&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void GitSettingsFile::remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

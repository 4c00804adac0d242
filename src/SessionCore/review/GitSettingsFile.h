#pragma once
// A file of git settings that a git run includes, written for that run and
// removed after it: settings that may be more, or longer, than a command line
// holds. Private to the user (mode 0600, in the temporary folder). Any
// thread.

#include <optional>
#include <string>
#include <string_view>

class GitSettingsFile {
 public:
  /// The file written with `text`; absent (errno set) when it could not be.
  static std::optional<GitSettingsFile> write(std::string_view text);

  ~GitSettingsFile();
  GitSettingsFile(GitSettingsFile&& other) noexcept;
  GitSettingsFile& operator=(GitSettingsFile&& other) noexcept;
  GitSettingsFile(const GitSettingsFile&) = delete;
  GitSettingsFile& operator=(const GitSettingsFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit GitSettingsFile(std::string path) : path_(std::move(path)) {}

  void remove();

  std::string path_;  // empty once moved from
};

#pragma once
// A temporary folder for one test, removed with everything in it when the
// object goes. Short paths under /tmp, since socket paths are limited.

#include <filesystem>
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Writes `text` to `path`, creating missing parent folders.
void writeFile(const std::filesystem::path& path, const std::string& text);
/// The whole content of `path`; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

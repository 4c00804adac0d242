#include "base/AtomicFile.h"

#include "base/Files.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace AtomicFile {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Removes the temporary file unless it was renamed into place.
struct TemporaryFile {
  std::string path;
  bool keep = false;
  ~TemporaryFile() {
    if (!keep) ::unlink(path.c_str());
  }
};

// The rename itself lives in the folder; flushing the folder makes it last
// across a power loss. A failure here changes nothing the caller can act on.
void syncFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

void write(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  Files::createFolders(folder);

  TemporaryFile temporary{(folder / ("." + file.filename().string() + ".XXXXXX")).string()};
  UniqueFd fd(::mkostemp(temporary.path.data(), O_CLOEXEC));
  if (!fd) {
    temporary.keep = true;  // nothing was created
    fail("cannot create a temporary file in", folder);
  }
  if (!Files::writeAll(fd.get(), contents)) fail("cannot write", temporary.path);
  // Flush before the rename, or a crash could leave the new name on an empty file.
  if (::fsync(fd.get()) != 0) fail("cannot flush", temporary.path);
  if (::close(fd.release()) != 0) fail("cannot close", temporary.path);
  if (::rename(temporary.path.c_str(), file.c_str()) != 0) fail("cannot replace", file);
  temporary.keep = true;
  syncFolder(folder);
}

}  // namespace AtomicFile

/*
 * Unpacks a zip held in memory into a folder, or only checks it, through libarchive opened at run
 * time. Unpacker walks the headers in order, counting entries and total data bytes across the
 * archive against Bounds. It refuses names that leave the folder, hard links, duplicate names,
 * devices and entries beneath a recorded link. Folders are opened component by component from a
 * root descriptor without following links, files are created exclusively, and the first failure
 * stops the run as text.
 */
#include "Updater/UpdateArchive.h"

#include "base/LoadedLibrary.h"
#include "base/UniqueFd.h"
#include "update/ArchiveEntry.h"
#include "update/ArchiveLinks.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace {

// libarchive's functions, from the library opened at the first unpacking
// (LoadedLibrary says why it is not linked).
struct Archive {
  // Set only when the library and every named function load; otherwise failure holds the reason.
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_support_format_zip) supportZip = nullptr;
  decltype(&archive_read_open_memory) openMemory = nullptr;
  decltype(&archive_read_next_header) nextHeader = nullptr;
  decltype(&archive_read_data_block) dataBlock = nullptr;
  decltype(&archive_read_free) readFree = nullptr;
  decltype(&archive_error_string) errorString = nullptr;
  decltype(&archive_entry_pathname) pathname = nullptr;
  decltype(&archive_entry_hardlink) hardlink = nullptr;
  decltype(&archive_entry_symlink) symlink = nullptr;
  decltype(&archive_entry_filetype) filetype = nullptr;
  decltype(&archive_entry_perm) perm = nullptr;
  std::string failure;
};

const Archive& libarchive() {
  // Loaded once, on first use. C++ makes this static's initialization thread-safe, and a failed
  // load is remembered, not retried.
  static const Archive calls = [] {
    Archive found;
    LoadedLibrary::load(
        "libarchive.so.13",
        {"archive_read_new", "archive_read_support_format_zip", "archive_read_open_memory", "archive_read_next_header",
         "archive_read_data_block", "archive_read_free", "archive_error_string", "archive_entry_pathname",
         "archive_entry_hardlink", "archive_entry_symlink", "archive_entry_filetype", "archive_entry_perm"},
        found.failure, found.readNew, found.supportZip, found.openMemory, found.nextHeader, found.dataBlock,
        found.readFree, found.errorString, found.pathname, found.hardlink, found.symlink, found.filetype, found.perm);
    return found;
  }();
  return calls;
}

struct ReaderDeleter {
  // Lets unique_ptr free the reader through the loaded readFree on every return from run.
  void operator()(archive* reader) const { libarchive().readFree(reader); }
};

using Failure = std::optional<std::string>;

std::string errorText(archive* reader) {
  const char* text = libarchive().errorString(reader);
  // With no error text from the library, "unknown" is reported.
  return text == nullptr ? "unknown" : text;
}

// Opens the folder `relative` below `root`, creating missing components;
// every component must be a real folder, never a symbolic link.
UniqueFd openFolder(int root, const fs::path& relative, bool create, std::string& failure) {
  // Duplicated so replacing current never closes the caller's root. An empty `relative` returns a
  // copy of root itself.
  UniqueFd current(::dup(root));
  for (const auto& part : relative) {
    // EEXIST is accepted, since an earlier entry may have made the folder. openat then decides
    // whether it really is a folder.
    if (create && ::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
      failure = "cannot make " + relative.string() + ": " + std::strerror(errno);
      return {};
    }
    // O_NOFOLLOW with O_DIRECTORY fails on a link or a file, so nothing is created through a link
    // an earlier entry placed.
    int next = ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      failure = "not a folder, or through a link: " + relative.string();
      return {};
    }
    current.reset(next);
  }
  return current;
}

mode_t permissions(archive_entry* entry, mode_t fallback) {
  // Example: 04755 gives 0755, and a mode of 0 in the archive takes the fallback.
  mode_t mode = libarchive().perm(entry) & 0777;  // no set-id or sticky bits
  return mode == 0 ? fallback : mode;
}

// Writes the entry's data at the offsets the archive gives (zip holds no
// holes, but the reader's blocks are placed where they belong regardless).
Failure writeData(archive* reader, int fd, std::int64_t& total, std::int64_t maxBytes) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    // Each block comes with its offset in the file, and is written at that offset.
    int status = libarchive().dataBlock(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status != ARCHIVE_OK) return std::string("damaged data: ") + errorText(reader);
    // The total is counted before writing and shared by all entries, so the limit also holds in
    // check mode, where fd is -1.
    total += static_cast<std::int64_t>(size);
    if (total > maxBytes) return "unpacks to more than allowed";
    if (fd < 0) continue;
    const auto* bytes = static_cast<const char*>(block);
    for (size_t done = 0; done < size;) {
      ssize_t written = ::pwrite(fd, bytes + done, size - done, offset + static_cast<la_int64_t>(done));
      // A write interrupted by a signal is retried; a write of zero bytes is reported as no space
      // left.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return std::string("cannot write: ") + std::strerror(written < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(written);
    }
  }
}

class Unpacker {
 public:
  Unpacker(int root, UpdateArchive::Bounds bounds) : root_(root), bounds_(bounds) {}

  // A failed load is reported before any libarchive pointer, all null then, is called.
  Failure run(std::span<const std::uint8_t> bytes) {
    if (!libarchive().failure.empty()) return libarchive().failure;
    std::unique_ptr<archive, ReaderDeleter> reader(libarchive().readNew());
    libarchive().supportZip(reader.get());
    // Only the zip format is enabled, so any other format fails to open.
    if (libarchive().openMemory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
      return std::string("not a zip archive: ") + errorText(reader.get());
    }
    archive_entry* entry = nullptr;
    while (true) {
      int status = libarchive().nextHeader(reader.get(), &entry);
      if (status == ARCHIVE_EOF) return std::nullopt;
      if (status != ARCHIVE_OK) return std::string("damaged archive: ") + errorText(reader.get());
      // Counted before the entry is placed: with maxEntries 2, the third header fails.
      if (++entries_ > bounds_.maxEntries) return "more entries than allowed";
      if (Failure failure = place(reader.get(), entry)) return failure;
    }
  }

 private:
  Failure place(archive* reader, archive_entry* entry) {
    const char* name = libarchive().pathname(entry);
    auto path = ArchiveEntry::relativePath(name == nullptr ? "" : name);
    // ArchiveEntry::relativePath refuses such a name; a null name is treated as empty.
    if (!path) return std::string("a name that leaves the folder: ") + (name == nullptr ? "" : name);
    if (libarchive().hardlink(entry) != nullptr) return "a hard link: " + path->string();
    const mode_t type = libarchive().filetype(entry);
    // An entry with an empty relative path is allowed only as a folder, and is then skipped.
    if (path->empty()) {
      if (type == AE_IFDIR) return std::nullopt;
      return "an entry without a name";
    }
    // Duplicates are refused, so O_EXCL never meets a file an earlier entry made, and a link
    // cannot replace an earlier entry.
    if (!seen_.insert(path->string()).second) return "a name seen twice: " + path->string();
    // Each ancestor is checked against the links recorded so far: after link a/l, an entry a/l/x
    // is refused.
    for (fs::path above = path->parent_path(); !above.empty(); above = above.parent_path()) {
      if (links_.has(above)) return "a write through a link: " + path->string();
    }
    switch (type) {
      case AE_IFDIR:
        return makeFolder(*path, entry);
      case AE_IFREG:
        return makeFile(reader, *path, entry);
      case AE_IFLNK:
        return makeLink(*path, entry);
      default:
        return "a device, FIFO or socket: " + path->string();
    }
  }

  Failure makeFolder(const fs::path& path, archive_entry* entry) {
    if (root_ < 0) return std::nullopt;
    std::string failure;
    UniqueFd folder = openFolder(root_, path, true, failure);
    if (!folder) return failure;
    ::fchmod(folder.get(), permissions(entry, 0755) | S_IRWXU);
    return std::nullopt;
  }

  Failure makeFile(archive* reader, const fs::path& path, archive_entry* entry) {
    // Check mode still reads the data, so the byte limit counts it.
    if (root_ < 0) return writeData(reader, -1, bytes_, bounds_.maxBytes);
    std::string failure;
    UniqueFd parent = openFolder(root_, path.parent_path(), true, failure);
    if (!parent) return failure;
    // Created owner-only; the archive's mode is applied only after all data is written.
    UniqueFd file(
        ::openat(parent.get(), path.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return "cannot create " + path.string() + ": " + std::strerror(errno);
    if (Failure failure = writeData(reader, file.get(), bytes_, bounds_.maxBytes)) return failure;
    if (::fchmod(file.get(), permissions(entry, 0644)) != 0) return "cannot set the mode of " + path.string();
    return std::nullopt;
  }

  Failure makeLink(const fs::path& path, archive_entry* entry) {
    const char* target = libarchive().symlink(entry);
    // The link is recorded before it is made, in check mode too, so later entries beneath it are
    // refused either way. ArchiveLinks decides which targets it accepts.
    if (target == nullptr || !links_.add(path, target)) {
      return "a link pointing out: " + path.string();
    }
    if (root_ < 0) return std::nullopt;
    std::string failure;
    UniqueFd parent = openFolder(root_, path.parent_path(), true, failure);
    if (!parent) return failure;
    // symlinkat stores the target text as given; this code never follows the link.
    if (::symlinkat(target, parent.get(), path.filename().c_str()) != 0) {
      return "cannot make the link " + path.string() + ": " + std::strerror(errno);
    }
    return std::nullopt;
  }

  // At -1 nothing is written, but every rule and bound still applies.
  int root_;  // -1: check only
  UpdateArchive::Bounds bounds_;
  std::int64_t entries_ = 0;
  std::int64_t bytes_ = 0;
  std::set<std::string> seen_;
  ArchiveLinks links_;
};

}  // namespace

namespace UpdateArchive {

std::optional<std::string> whyNothingCanBeUnpacked() {
  if (libarchive().failure.empty()) return std::nullopt;
  return libarchive().failure;
}

std::optional<std::string> unpack(std::span<const std::uint8_t> archive, const fs::path& folder, Bounds bounds) {
  // O_NOFOLLOW: the destination itself must not be a link.
  UniqueFd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return "cannot open " + folder.string() + ": " + std::strerror(errno);
  return Unpacker(root.get(), bounds).run(archive);
}

std::optional<std::string> check(std::span<const std::uint8_t> archive, Bounds bounds) {
  // Applies every rule and bound with root -1, writing nothing.
  return Unpacker(-1, bounds).run(archive);
}

}  // namespace UpdateArchive

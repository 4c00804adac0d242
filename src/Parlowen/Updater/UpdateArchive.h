#pragma once
// Unpacks an update archive (zip only, through libarchive) from bytes in
// memory, the same bytes whose signature was checked. Refuses the whole
// archive at the first entry that would leave the folder or surprise it: an
// absolute or ".." name, a write through a symbolic link, a link pointing
// out, a device, FIFO, socket or hard link, a name seen twice, or more
// than the limits' bytes or entries. Set-id and sticky bits are dropped.
// Blocking; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace UpdateArchive {

struct Bounds {
  std::int64_t maxBytes;
  std::int64_t maxEntries;
};

/// Unpacks `archive` into the existing, empty `folder`. On failure returns
/// why, for the log (the user sees one fixed text); what was written stays
/// for the caller to remove.
std::optional<std::string> unpack(std::span<const std::uint8_t> archive, const std::filesystem::path& folder,
                                  Bounds bounds);

/// Why no archive can be unpacked in this process: libarchive could not be
/// loaded (it is opened on the first call of this or the others, once).
/// Nothing when archives can be unpacked.
std::optional<std::string> whyNothingCanBeUnpacked();

/// The same checks without writing anything (the file-system rules aside):
/// for judging plain bytes.
std::optional<std::string> check(std::span<const std::uint8_t> archive, Bounds bounds);

}  // namespace UpdateArchive

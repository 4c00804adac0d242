#pragma once
// Reading a file the system owns whole, and keeping the bytes of one that
// could not be decoded beside it before it is replaced. Blocks the calling
// thread; any thread.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace FileBytes {

enum class ReadResult { read, missing, tooLarge, failed };

/// A file of ours larger than this is none we wrote.
inline constexpr std::size_t largestOwnFile = 256 * 1024 * 1024;

/// Appends the whole content of `file` to `bytes`. `missing` only when there
/// is no such file; `tooLarge` when it holds more than `limit` bytes (none
/// are read); any other failure (no regular file, no permission, an I/O
/// error) is `failed`. Never waits on a FIFO.
ReadResult readWhole(const std::filesystem::path& file, std::string& bytes, std::size_t limit = largestOwnFile);

/// Keeps `bytes` in the first free of file.corrupt, file.corrupt.1, ...,
/// never over an earlier copy, flushed to disk. The copy's path, or none
/// when no copy could be written.
std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file, std::string_view bytes);

/// Keeps the content of `file` as keepCorruptCopy does, copied a piece at a
/// time, for a file too large to be read whole.
std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file);

}  // namespace FileBytes

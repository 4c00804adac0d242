#pragma once
// Reading a file the system owns whole, and keeping the bytes of one that
// could not be decoded beside it before it is replaced. Blocks the calling
// thread; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace FileBytes {

enum class ReadResult { read, missing, failed };

/// Appends the whole content of `file` to `bytes`. `missing` only when there
/// is no such file; any other failure (no regular file, over 256 MiB, no
/// permission, an I/O error) is `failed`. Never waits on a FIFO.
ReadResult readWhole(const std::filesystem::path& file, std::string& bytes);

/// Keeps `bytes` in the first free of file.corrupt, file.corrupt.1, ...,
/// never over an earlier copy, flushed to disk. The copy's path, or none
/// when no copy could be written.
std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file, std::string_view bytes);

}  // namespace FileBytes

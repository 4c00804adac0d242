#pragma once
// What the fuzz targets share: a scratch folder on a memory file system, the
// chunking of an input into the pieces a reader is fed, and a check that
// stops the run with a message.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace FuzzSupport {

/// Stops the run (libFuzzer keeps the input) when `condition` is false.
inline void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

/// One folder per process, made on first use and removed at exit. On
/// /dev/shm where there is one, so writes and fsync cost no disk.
const std::filesystem::path& scratchFolder();

/// Writes `bytes` to `path`, replacing it.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
/// The whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

/// An input read as a chunking and a stream: the first byte n (mod 16) is
/// the count of chunk lengths that follow, one byte each (0 reads as 256);
/// the rest is the stream, cut into chunks of those lengths in turn. With
/// n = 0 the stream is one chunk, so any seed file prefixed with a zero byte
/// is fed whole.
struct Chunked {
  std::span<const std::uint8_t> stream;
  std::vector<std::span<const std::uint8_t>> chunks;
};
Chunked chunked(std::span<const std::uint8_t> input);

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace FuzzSupport

/*
 * Sets up what every fuzz target shares: a scratch folder per process, whole-file write and read
 * helpers, and the cutting of an input into a header of chunk lengths and a stream cut by those
 * lengths in turn. The folder is held by a function-local static, so it is made on first use and
 * its destructor removes it at exit.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace FuzzSupport {

namespace {

struct Scratch {
  std::filesystem::path path;

  Scratch() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    path = base / ("parlowen-fuzz-" + std::to_string(::getpid()));
    // Anything left under this name by an earlier process with the same id is cleared, with errors
    // ignored; create_directories below throws if the folder still cannot be made.
    std::filesystem::remove_all(path, error);
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
};

}  // namespace

const std::filesystem::path& scratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write aborts the run, so a target never goes on with a file that holds less than it
  // wrote.
  check(out.good(), "writing a scratch file");
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Chunked chunked(std::span<const std::uint8_t> input) {
  Chunked out;
  if (input.empty()) return out;
  std::size_t count = input[0] % 16;
  // A count larger than the bytes that follow is clipped. For example, {2, 3, 0, then 10 bytes}
  // gives lengths 3 and 256, and the chunks come out as 3 bytes, then the last 7 bytes, because
  // each length is clipped to what is left.
  std::size_t header = std::min(input.size(), 1 + count);
  std::vector<std::size_t> lengths;
  for (std::size_t i = 1; i < header; ++i) lengths.push_back(input[i] == 0 ? 256 : input[i]);
  out.stream = input.subspan(header);
  // With no lengths the stream is one chunk; an empty stream gives no chunks. Every length is then
  // above zero, so the loop below always ends.
  if (lengths.empty()) lengths.push_back(out.stream.size());
  std::size_t at = 0;
  for (std::size_t i = 0; at < out.stream.size(); ++i) {
    std::size_t length = std::min(lengths[i % lengths.size()], out.stream.size() - at);
    out.chunks.push_back(out.stream.subspan(at, length));
    at += length;
  }
  return out;
}

}  // namespace FuzzSupport

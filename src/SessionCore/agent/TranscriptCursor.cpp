#include "agent/TranscriptCursor.h"

#include "base/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace {

/// Everything from `start` to the end of the file (which may have grown
/// since it was measured); absent when a read fails.
std::optional<std::string> readFrom(int fd, std::uint64_t start, std::uint64_t expected) {
  std::string bytes;
  bytes.resize(expected);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);
    ssize_t n = pread(fd, bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(start + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

TranscriptCursor::TranscriptCursor(std::filesystem::path url, bool fromStart)
    : url_(std::move(url)), fromStart_(fromStart) {}

void TranscriptCursor::restart() {
  found_ = {};
  offset_ = 0;
}

std::optional<std::uint64_t> TranscriptCursor::readStart(std::uint64_t size) {
  if (offset_ > 0) return offset_ < size ? std::optional(offset_) : std::nullopt;
  if (fromStart_) return size > 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
  offset_ = size >= tailWindow ? size - tailWindow : 0;
  return offset_ < size ? std::optional(offset_) : std::nullopt;
}

void TranscriptCursor::refresh() {
  // Non-blocking, so a FIFO at the path cannot stall the poll before its type is seen.
  std::optional<Files::OpenedFile> file = Files::openRegular(url_);
  if (!file) return;
  const struct stat& info = file->info;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const FileIdentity identity{info.st_dev, info.st_ino};
  if (size < offset_ || (identity_ && *identity_ != identity)) restart();
  identity_ = identity;

  auto start = readStart(size);
  if (!start) return;
  auto bytes = readFrom(file->fd.get(), *start, size - *start);
  if (!bytes || bytes->empty()) return;
  auto lastBreak = bytes->rfind('\n');
  if (lastBreak == std::string::npos) return;
  found_ = ClaudeTranscript::titles(std::string_view(*bytes).substr(0, lastBreak), std::move(found_));
  offset_ = *start + lastBreak + 1;
}

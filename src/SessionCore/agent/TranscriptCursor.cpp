#include "agent/TranscriptCursor.h"

#include "base/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

/// Bytes read from the file at a time.
constexpr std::size_t readPiece = 1024 * 1024;

/// Complete lines are folded into the summary once this many wait, so a
/// large append is never held whole.
constexpr std::size_t foldAt = 4 * 1024 * 1024;

/// How much to read at `at` of a file measured at `size`: what it held, in
/// pieces, and a little past its end to see it grow. A read of the last
/// piece that comes back short has found the end, so no read is spent on
/// finding nothing. The buffer is filled before the read, so asking for
/// much more than is there costs time too.
std::size_t pieceAt(std::uint64_t at, std::uint64_t size) {
  const std::uint64_t left = size > at ? size - at : 0;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(left + 1, 4096, readPiece));
}

/// Reads up to `length` bytes at `at` into `into` (appended); the count read,
/// or -1 when the read fails.
ssize_t readAt(int fd, std::uint64_t at, std::size_t length, std::string& into) {
  const std::size_t before = into.size();
  into.resize(before + length);
  for (;;) {
    ssize_t n = pread(fd, into.data() + before, length, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    into.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    return n;
  }
}

}  // namespace

TranscriptCursor::TranscriptCursor(std::filesystem::path url, bool fromStart)
    : url_(std::move(url)), fromStart_(fromStart) {}

void TranscriptCursor::restart() {
  found_ = {};
  foundChanged_ = true;
  offset_ = 0;
  skippingLine_ = false;
  unbrokenTo_ = 0;
}

std::optional<std::uint64_t> TranscriptCursor::readStart(std::uint64_t size) {
  if (offset_ > 0) return offset_ < size ? std::optional(offset_) : std::nullopt;
  if (fromStart_) return size > 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
  offset_ = size >= tailWindow ? size - tailWindow : 0;
  return offset_ < size ? std::optional(offset_) : std::nullopt;
}

bool TranscriptCursor::unfinishedLineEnded(int fd, std::uint64_t size) {
  if (skippingLine_ || unbrokenTo_ <= offset_) return true;
  std::string piece;
  for (;;) {
    piece.clear();
    const std::size_t asked = pieceAt(unbrokenTo_, size);
    const ssize_t n = readAt(fd, unbrokenTo_, asked, piece);
    if (n <= 0) break;
    if (piece.find('\n') != std::string::npos) return true;
    unbrokenTo_ += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(n) < asked) break;
  }
  if (unbrokenTo_ - offset_ > maxLineBytes) {
    skippingLine_ = true;
    offset_ = unbrokenTo_;
  }
  return false;
}

void TranscriptCursor::foldLines(std::string_view lines) {
  // A line that ended in the piece read after it was last measured can be
  // over the limit; it is left out like the longer ones.
  std::size_t foldFrom = 0;
  for (std::size_t lineStart = 0; lineStart < lines.size();) {
    const std::size_t lineEnd = std::min(lines.find('\n', lineStart), lines.size());
    if (lineEnd - lineStart > maxLineBytes) {
      if (lineStart > foldFrom)
        found_ = ClaudeTranscript::titles(lines.substr(foldFrom, lineStart - foldFrom), std::move(found_));
      foldFrom = lineEnd + 1;
    }
    lineStart = lineEnd + 1;
  }
  if (foldFrom < lines.size()) found_ = ClaudeTranscript::titles(lines.substr(foldFrom), std::move(found_));
  foundChanged_ = true;
}

void TranscriptCursor::consume(int fd, std::uint64_t size) {
  // `pending` holds the bytes from the offset not yet folded: complete
  // lines, then the start of an unfinished one.
  std::string pending;
  std::uint64_t at = offset_;
  auto fold = [&](std::size_t lineBreak) {
    foldLines(std::string_view(pending).substr(0, lineBreak));
    pending.erase(0, lineBreak + 1);
    offset_ += lineBreak + 1;
  };
  auto skip = [&](std::size_t count) {
    pending.erase(0, count);
    offset_ += count;
  };
  for (;;) {
    const std::size_t asked = pieceAt(at, size);
    const ssize_t n = readAt(fd, at, asked, pending);
    if (n <= 0) break;
    at += static_cast<std::uint64_t>(n);
    const bool atEnd = static_cast<std::size_t>(n) < asked;
    if (skippingLine_) {
      const std::size_t lineBreak = pending.find('\n');
      skip(lineBreak == std::string::npos ? pending.size() : lineBreak + 1);
      if (lineBreak == std::string::npos && atEnd) break;
      if (lineBreak == std::string::npos) continue;
      skippingLine_ = false;
    }
    const std::size_t lastBreak = pending.rfind('\n');
    const std::size_t unfinished = lastBreak == std::string::npos ? pending.size() : pending.size() - lastBreak - 1;
    if (lastBreak != std::string::npos && (lastBreak >= foldAt || unfinished > maxLineBytes)) fold(lastBreak);
    if (unfinished > maxLineBytes) {
      skip(pending.size());
      skippingLine_ = true;
    }
    if (atEnd) break;
  }
  if (const std::size_t lastBreak = pending.rfind('\n'); lastBreak != std::string::npos) fold(lastBreak);
  unbrokenTo_ = offset_ + pending.size();
}

bool TranscriptCursor::caughtUpWith(const struct stat& info) const {
  // With an offset past the start, a file of that size leaves readStart
  // nothing to read, and the same identity nothing to restart.
  return offset_ > 0 && static_cast<std::uint64_t>(info.st_size) == offset_ &&
         identity_ == FileIdentity{info.st_dev, info.st_ino};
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

  if (readStart(size) && unfinishedLineEnded(file->fd.get(), size)) consume(file->fd.get(), size);
  if (foundChanged_) lastPrompt_ = found_.lastPrompt();
  foundChanged_ = false;
}

TranscriptSummary TranscriptCursor::summary() const {
  return TranscriptSummary{url_,
                           found_.custom,
                           found_.ai,
                           found_.firstPrompt,
                           lastPrompt_,
                           found_.mergeRequests,
                           found_.artifacts,
                           found_.artifactTitles.entries(),
                           found_.turnStarts,
                           found_.cwd};
}

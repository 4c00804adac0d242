#pragma once
// The incremental reader of one agent transcript. Each refresh() consumes
// the complete lines appended since the last one and folds them into the
// summary; a first read without `fromStart` takes only the file's last
// 512 KiB, so polling stays cheap on long transcripts. A file that shrank
// below what was consumed, or that was replaced by another file (new inode
// or device), is read afresh with an empty summary. A plain value owned by
// the session store (one per agent session), used by one thread at a time.
//
// Memory stays bounded whatever the file holds: it is read in pieces, a line
// longer than maxLineBytes is skipped whole without being held (read on by
// offset, never again from its start), and an unfinished line is looked at
// again only from where the last read ended.

#include "agent/ClaudeTranscript.h"
#include "agent/TranscriptSummary.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TranscriptCursor {
 public:
  /// Bytes a first read without `fromStart` looks at, from the file's end.
  static constexpr std::uint64_t tailWindow = 512 * 1024;

  /// Lines longer than this are skipped. The agent's records stay far below
  /// it; an image pasted into a prompt takes a few megabytes.
  static constexpr std::size_t maxLineBytes = 16 * 1024 * 1024;

  explicit TranscriptCursor(std::filesystem::path url, bool fromStart = false);

  /// Consumes the complete new lines of the file. Never fails: a file that
  /// cannot be read leaves the cursor as it was.
  void refresh();
  /// Whether refresh() would find nothing new in the file as `info`
  /// describes it: the same file, no longer than what was consumed. Lets a
  /// caller that has the file's status skip opening it.
  bool caughtUpWith(const struct stat& info) const;

  const std::filesystem::path& url() const { return url_; }
  bool fromStart() const { return fromStart_; }
  /// Bytes consumed: just past a line break, the start of the tail window,
  /// or inside a line too long to keep that is being skipped.
  std::uint64_t offset() const { return offset_; }

  const ClaudeTranscript::Titles& found() const { return found_; }
  /// What the store takes from the transcript, as read so far.
  TranscriptSummary summary() const;

  const std::optional<std::string>& custom() const { return found_.custom; }
  const std::optional<std::string>& ai() const { return found_.ai; }
  const std::optional<std::string>& firstPrompt() const { return found_.firstPrompt; }
  /// The summary's last prompt, worked out once per read that changed it:
  /// the store asks for it on every poll of every running session.
  const std::optional<std::string>& lastPrompt() const { return lastPrompt_; }
  const std::vector<std::string>& mergeRequests() const { return found_.mergeRequests; }
  const std::vector<std::string>& artifacts() const { return found_.artifacts; }
  std::map<std::string, std::string> artifactTitles() const { return found_.artifactTitles.entries(); }
  std::int64_t turnStarts() const { return found_.turnStarts; }
  const std::optional<std::string>& cwd() const { return found_.cwd; }

  bool operator==(const TranscriptCursor&) const = default;

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  void restart();
  /// Where this read starts; absent when there is nothing to read.
  std::optional<std::uint64_t> readStart(std::uint64_t size);
  /// Whether the unfinished line at the offset got its line break since the
  /// last read; one too long to keep is skipped from here on.
  bool unfinishedLineEnded(int fd, std::uint64_t size);
  /// Reads from the offset to the end of the file (measured at `size`; it
  /// may have grown), folding complete lines.
  void consume(int fd, std::uint64_t size);
  /// Folds complete lines into the summary, leaving out those over the limit.
  void foldLines(std::string_view lines);

  std::filesystem::path url_;
  ClaudeTranscript::Titles found_;
  std::optional<std::string> lastPrompt_;
  /// The summary changed since lastPrompt_ was worked out.
  bool foundChanged_ = false;
  std::uint64_t offset_ = 0;
  bool fromStart_ = false;
  /// The file last opened; another file at the same path starts over.
  std::optional<FileIdentity> identity_;
  /// The offset lies inside a line longer than maxLineBytes, skipped up to
  /// its line break.
  bool skippingLine_ = false;
  /// The unfinished line at the offset holds no line break before this.
  std::uint64_t unbrokenTo_ = 0;
};

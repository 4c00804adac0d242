#pragma once
// Reading a unified diff into its files: the whole text at once, or piece by
// piece while git still writes it, with the same result. Malformed lines are
// skipped, never an error. A file whose lines pass what the review keeps
// (ShownLines) is left without them: its lines are only counted, so a diff
// of any size costs bounded memory. One reader per diff; any thread.

#include "review/ReviewDiff.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DiffReader {
 public:
  /// `unseenLines`: how many lines a hunk may reserve room for beyond what
  /// the text read so far can hold: 0 when the whole text is read at once.
  /// A hunk's header says how long it is (git's counts are exact), so a
  /// hunk read in pieces grows only once; a header claiming more than this
  /// reserves no more than this.
  /// The files' kept lines are taken from `shown`, which must outlive the
  /// reader.
  DiffReader(std::size_t unseenLines, ShownLines& shown);

  /// Reads whole lines: a piece ends after a line feed, except the diff's
  /// last, which may end without one.
  void read(std::string_view lines);
  /// The files read, in the diff's order.
  std::vector<DiffFile> finish() &&;

 private:
  // The file whose header and hunks are being read.
  struct Block {
    DiffFile file;
    std::optional<std::string> oldPath;
    std::optional<std::string> newPath;
    std::optional<std::string> renameFrom;
    std::optional<std::string> renameTo;

    DiffFile resolved() &&;
  };

  // `bytesLeft`: how much of the piece follows the line.
  void take(std::string_view line, std::size_t bytesLeft);
  void open(std::string_view rest);
  void close();
  void startHunk(std::string_view line, std::size_t bytesLeft);
  void endHunk();
  void addLine(std::string_view line);
  void readHeader(std::string_view line);
  // Whether the block keeps a line of `bytes` bytes of text; if not, it
  // becomes too large to show.
  bool keeps(std::size_t bytes);
  void count(char marker);

  std::size_t unseenLines_;
  ShownLines& shown_;
  std::size_t fileLines_ = 0;  // kept by the block
  std::size_t fileBytes_ = 0;
  std::vector<DiffFile> files_;
  std::optional<Block> block_;
  bool inHunk_ = false;  // past the block's first hunk header
  std::int64_t oldCounter_ = 0;
  std::int64_t newCounter_ = 0;
};

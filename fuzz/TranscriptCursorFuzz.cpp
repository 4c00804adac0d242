// The incremental transcript reader on a real file that the input grows,
// cuts and replaces between polls: never an exception or a sanitizer
// report, and after every refresh the consumed offset is within the file and
// just past a line break (or at 0). A file cut below the offset and grown
// again between two polls cannot be told from one that was appended to, so
// the line-break check waits for the next replacement then.
//
// Input: a first byte (odd: read from the start), then steps of an
// operation byte and a length byte: append the next <length> bytes, refresh,
// cut the file to <length> bytes, or replace it by a new file holding the
// next <length> bytes.
#include "FuzzSupport.h"
#include "agent/TranscriptCursor.h"

#include <unistd.h>

namespace {

using FuzzSupport::check;

void appendTo(const std::filesystem::path& file, std::string_view bytes) {
  FuzzSupport::writeFile(file, FuzzSupport::readFile(file) + std::string(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path file = FuzzSupport::scratchFolder() / "transcript.jsonl";
  const std::filesystem::path replacement = FuzzSupport::scratchFolder() / "replacement.jsonl";
  FuzzSupport::writeFile(file, "");
  TranscriptCursor cursor(file, (data[0] & 1) != 0);

  bool rewrittenInPlace = false;
  std::size_t at = 1;
  auto take = [&](std::size_t length) {
    length = std::min(length, size - at);
    std::string_view piece = FuzzSupport::asText(data + at, length);
    at += length;
    return piece;
  };
  while (at + 2 <= size) {
    const std::uint8_t operation = data[at] % 4;
    const std::size_t length = data[at + 1];
    at += 2;
    switch (operation) {
      case 0:
        appendTo(file, take(length));
        break;
      case 1: {
        cursor.refresh();
        const std::string bytes = FuzzSupport::readFile(file);
        check(cursor.offset() <= bytes.size(), "the offset lies within the file");
        check(rewrittenInPlace || cursor.offset() == 0 || bytes[cursor.offset() - 1] == '\n',
              "the offset follows a line break");
        break;
      }
      case 2:
        rewrittenInPlace = rewrittenInPlace || length < cursor.offset();
        check(::truncate(file.c_str(), static_cast<off_t>(length)) == 0, "cutting the file");
        break;
      case 3:
        rewrittenInPlace = false;
        FuzzSupport::writeFile(replacement, take(length));
        std::filesystem::rename(replacement, file);
        break;
    }
  }
  cursor.refresh();
  return 0;
}

// The unified-diff reader on any text: never an exception or a sanitizer
// report (line numbers that run past the largest integer included), every
// line numbered as its kind says, and the same files whether the text is read
// whole or a line at a time.
#include "FuzzSupport.h"
#include "review/DiffReader.h"
#include "review/ReviewDiff.h"

#include <algorithm>
#include <functional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using FuzzSupport::check;
  const std::string_view text = FuzzSupport::asText(data, size);
  const std::vector<DiffFile> files = ReviewDiff::parse(text);
  ShownLines shown;
  DiffReader reader(64, shown);
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t piece = std::min(rest.find('\n'), rest.size() - 1) + 1;
    reader.read(rest.substr(0, piece));
    rest.remove_prefix(piece);
  }
  check(std::move(reader).finish() == files, "read a line at a time, the same files");
  for (const DiffFile& file : files) {
    for (const DiffFile::Hunk& hunk : file.hunks) {
      for (const DiffLine& line : hunk) {
        const bool old = line.oldNumber.has_value();
        const bool now = line.newNumber.has_value();
        switch (line.kind) {
          case DiffLine::Kind::context:
            check(old && now, "a context line has both numbers");
            break;
          case DiffLine::Kind::added:
            check(!old && now, "an added line has only its new number");
            break;
          case DiffLine::Kind::removed:
            check(old && !now, "a removed line has only its old number");
            break;
        }
      }
    }
    check(file.added() >= 0 && file.removed() >= 0, "counts are not negative");
    std::hash<DiffFile>{}(file);
  }
  return 0;
}

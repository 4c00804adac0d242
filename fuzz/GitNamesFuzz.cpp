// git's C-quoted file names, and a diff read against a small budget of kept
// lines, on any text: never an exception or a sanitizer report; a name comes
// back as valid UTF-8; a file past the budget keeps no lines but its counts;
// the kept lines never pass the budget; and the same files whether the text
// is read whole or a line at a time.
#include "FuzzSupport.h"
#include "base/Utf8.h"
#include "review/DiffReader.h"
#include "review/QuotedPath.h"
#include "review/ReviewDiff.h"

#include <algorithm>
#include <string>

namespace {

using FuzzSupport::check;

void checkName(std::string_view text) {
  const std::string name = QuotedPath::unquoted(text);
  check(Utf8::repaired(name) == name || name == text, "a decoded name is valid UTF-8");
  std::string_view rest = text;
  if (QuotedPath::take(rest)) check(rest.size() < text.size(), "a taken name moves past its quotes");
  else check(rest == text, "no name taken leaves the text as it was");
  QuotedPath::newPathOfDiffLine(text);
}

std::vector<DiffFile> readWithBudget(std::string_view text, bool lineAtATime) {
  ShownLines shown{.linesLeft = 8, .bytesLeft = 64};
  DiffReader reader(lineAtATime ? 64 : 0, shown);
  if (!lineAtATime) reader.read(text);
  for (std::string_view rest = lineAtATime ? text : std::string_view(); !rest.empty();) {
    const std::size_t piece = std::min(rest.find('\n'), rest.size() - 1) + 1;
    reader.read(rest.substr(0, piece));
    rest.remove_prefix(piece);
  }
  std::vector<DiffFile> files = std::move(reader).finish();
  check(shown.linesLeft <= 8 && shown.bytesLeft <= 64, "nothing given back that was not taken");
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = FuzzSupport::asText(data, size);
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    checkName(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const std::vector<DiffFile> files = readWithBudget(text, false);
  check(readWithBudget(text, true) == files, "read a line at a time, the same files");
  std::size_t kept = 0;
  for (const DiffFile& file : files) {
    for (const DiffFile::Hunk& hunk : file.hunks) kept += hunk.size();
    if (!file.tooLarge) continue;
    check(file.omitted && file.hunks.empty(), "a file too large to show keeps no lines");
    check(file.added() == file.tooLarge->added && file.removed() == file.tooLarge->removed, "its counts are its own");
    check(file.added() >= 0 && file.removed() >= 0, "counts are not negative");
  }
  check(kept <= 8, "no more lines kept than the budget");
  return 0;
}

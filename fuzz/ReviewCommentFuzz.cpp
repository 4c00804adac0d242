// Comment relocation on any diff: the input is two diff texts separated by
// a NUL byte. Comments on runs of lines of the first diff move onto the
// second: either onto lines of the same kinds and texts, one after another
// in the same file, or marked changed with their lines kept. Never an
// exception or a sanitizer report.
#include "FuzzSupport.h"
#include "review/ReviewComment.h"

namespace {

using FuzzSupport::check;

bool sameLines(const std::vector<DiffLine>& a, const std::vector<DiffLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
  return true;
}

std::vector<DiffLine> joined(const std::vector<DiffFile>& files, const std::string& path) {
  std::vector<DiffLine> out;
  for (const DiffFile& file : files) {
    if (file.path != path) continue;
    for (const auto& hunk : file.hunks) out.insert(out.end(), hunk.begin(), hunk.end());
    break;
  }
  return out;
}

bool runOf(const std::vector<DiffLine>& lines, const std::vector<DiffLine>& within) {
  if (lines.empty()) return false;
  for (std::size_t i = 0; i + lines.size() <= within.size(); ++i)
    if (std::equal(lines.begin(), lines.end(), within.begin() + std::ptrdiff_t(i))) return true;
  return false;
}

void relocate(const ReviewComment& comment, const std::vector<DiffFile>& target) {
  ReviewComment moved = comment.relocated(target);
  check(moved.id == comment.id && moved.path == comment.path && moved.text == comment.text,
        "relocation keeps the comment");
  if (moved.isChanged()) {
    check(moved.lines == comment.lines, "a changed comment keeps its lines");
  } else {
    check(sameLines(moved.lines, comment.lines), "a moved comment is on lines of the same kinds and texts");
    check(runOf(moved.lines, joined(target, comment.path)), "a moved comment is on lines of its file");
  }
  moved.location();
  moved.sortKey();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = FuzzSupport::asText(data, size);
  std::size_t nul = text.find('\0');
  const std::vector<DiffFile> source = ReviewDiff::parse(text.substr(0, nul));
  const std::vector<DiffFile> target =
      ReviewDiff::parse(nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1));
  int comments = 0;
  for (const DiffFile& file : source) {
    for (const DiffFile::Hunk& hunk : file.hunks) {
      // The hunk's first line alone, and its first three.
      for (std::size_t length : {std::size_t(1), std::size_t(3)}) {
        if (hunk.empty() || ++comments > 64) return 0;
        std::vector<DiffLine> lines(hunk.begin(), hunk.begin() + std::ptrdiff_t(std::min(length, hunk.size())));
        relocate(ReviewComment{Uuid{}, file.path, lines, "why?", std::nullopt}, target);
      }
    }
  }
  return 0;
}

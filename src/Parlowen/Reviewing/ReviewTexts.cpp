/*
 * Builds each review text from plain values. Counts choose singular or plural wording, and paths
 * pass through DisplayText. The empty-pane message picks among no repository, git's failure and no
 * changes.
 */
#include "Reviewing/ReviewTexts.h"

#include "Model/DisplayText.h"

namespace ReviewTexts {

std::string added(std::int64_t count) { return "+" + std::to_string(count); }

// Uses the U+2212 minus sign, not an ASCII hyphen; for example, removed(3) gives "−3".
std::string removed(std::int64_t count) { return std::string(minus) + std::to_string(count); }

std::string fileCount(std::size_t count) { return count == 1 ? "1 file" : std::to_string(count) + " files"; }

std::string against(const std::string& baseLabel) { return "against " + baseLabel; }

std::string commentCount(std::size_t count) { return count == 1 ? "1 comment" : std::to_string(count) + " comments"; }

std::string folderTitle(const std::string& name) { return name.empty() ? "Top folder" : name; }

std::string headerTitle(const DiffFile& file, DisplayText::Options paths) {
  const std::string path = DisplayText::shown(file.path, paths);
  // Only a rename puts the old path and an arrow before the new path; every other kind shows the
  // new path alone.
  if (file.status.kind != DiffFile::Status::Kind::renamed) return path;
  return DisplayText::shown(file.status.oldPath, paths) + " \u2192 " + path;
}

std::string statusTag(const DiffFile& file) {
  switch (file.status.kind) {
    case DiffFile::Status::Kind::added:
      return "new";
    case DiffFile::Status::Kind::deleted:
      return "deleted";
    case DiffFile::Status::Kind::modified:
    case DiffFile::Status::Kind::renamed:
      break;
  }
  // Modified and renamed files reach here and get no tag. So does any value outside the enum's
  // listed kinds.
  return "";
}

std::string menuTitle(const DiffFile& file, std::int64_t addedCount, std::int64_t removedCount, std::size_t comments) {
  std::string title =
      DisplayText::shown(file.path, {.path = true}) + "  " + added(addedCount) + " " + removed(removedCount);
  // The comment count is added only when there is at least one comment, so a file without comments
  // reads like "src/app.c  +12 −3".
  if (comments > 0) title += "  " + commentCount(comments);
  return title;
}

std::string gapLabel(std::optional<std::int64_t> hidden) {
  // A missing or negative count gives the generic text instead of a number.
  if (!hidden || *hidden < 0) return "Unchanged lines";
  if (*hidden == 1) return "1 unchanged line";
  return std::to_string(*hidden) + " unchanged lines";
}

std::string showButton(std::int64_t total) { return "Show " + std::to_string(total) + " changed lines"; }

std::string noChanges(const std::string& baseLabel) { return "No changes against " + baseLabel + "."; }

std::string gitFailed(const std::string& failure) { return "Git could not list this folder's changes: " + failure; }

std::string emptyMessage(const ReviewDiff* diff) {
  // The checks run in order: no diff means no repository, a failure text wins over no changes, and
  // both git texts pass through DisplayText with its default options.
  if (!diff) return std::string(notARepository);
  if (!diff->failure.empty()) return DisplayText::shown(gitFailed(diff->failure));
  return DisplayText::shown(noChanges(diff->baseLabel));
}

std::string sendBarLabel(std::size_t count) {
  // With nothing to send, the label shows how to start commenting instead of "0 comments".
  if (count == 0) return "Click a line number to comment, or drag over several";
  return commentCount(count);
}

std::string commentOnLine(const DiffLine& line) {
  return "Comment on line " + std::to_string(line.newNumber.value_or(line.oldNumber.value_or(0)));
}

}  // namespace ReviewTexts

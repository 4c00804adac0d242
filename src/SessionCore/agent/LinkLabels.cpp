/*
 * Builds link-row labels: the artifact id drops the query and keeps the last path component, and
 * artifact titles are cut by characters rather than bytes.
 */
#include "agent/LinkLabels.h"

#include "base/Paths.h"
#include "base/UnicodeText.h"

std::string artifactID(std::string_view link) { return Paths::lastComponent(link.substr(0, link.find('?'))); }

std::string mergeRequestLabel(std::string_view link, const std::optional<std::string>& repoName) {
  constexpr std::string_view separator = "/-/merge_requests/";
  auto first = link.find(separator);
  auto last = link.rfind(separator);
  std::string project = Paths::lastComponent(link.substr(0, first));
  // The project comes from before the first marker and the number from after the last; with no
  // marker the whole link becomes the number.
  std::string number(last == std::string_view::npos ? link : link.substr(last + separator.size()));
  if (repoName && *repoName == project) return "!" + number;
  return "!" + number + " " + project;
}

std::string artifactLabel(std::string_view link, const std::optional<std::string>& title) {
  constexpr std::size_t maxTitle = 30;
  if (title && !title->empty()) {
    if (UnicodeText::characterCount(*title) <= maxTitle) return *title;
    return UnicodeText::prefix(*title, maxTitle) + "\u2026";
  }
  return "Artifact " + UnicodeText::prefix(artifactID(link), 8);
}

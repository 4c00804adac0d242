#include "base/Lines.h"

namespace Lines {

namespace {

std::size_t nextBreak(std::string_view text, Breaks breaks) {
  std::size_t end = text.find('\n');
  if (breaks != Breaks::lineFeedAlone) return end;
  while (end != std::string_view::npos && end > 0 && text[end - 1] == '\r') end = text.find('\n', end + 1);
  return end;
}

}  // namespace

std::vector<std::string_view> split(std::string_view text, Breaks breaks) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = nextBreak(text, breaks);
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (breaks == Breaks::carriageReturnLineFeed && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> nonEmpty(std::string_view text) {
  std::vector<std::string_view> lines = split(text);
  std::erase_if(lines, [](std::string_view line) { return line.empty(); });
  return lines;
}

}  // namespace Lines

/*
 * Splits text into lines as views into the caller's text, which must outlive them; takeFirst cuts
 * one line off the front and split and nonEmpty repeat it until nothing is left.
 */
#include "base/Lines.h"

#include <utility>

namespace Lines {

namespace {

// Index of the next line feed that counts as a break; with lineFeedAlone one after a carriage
// return is skipped, so "a\r\nb\nc" breaks only before c.
std::size_t nextBreak(std::string_view text, Breaks breaks) {
  std::size_t end = text.find('\n');
  if (breaks != Breaks::lineFeedAlone) return end;
  while (end != std::string_view::npos && end > 0 && text[end - 1] == '\r') end = text.find('\n', end + 1);
  return end;
}

}  // namespace

std::optional<std::string_view> takeFirst(std::string_view& rest, Breaks breaks) {
  if (rest.empty()) return std::nullopt;
  const std::size_t end = nextBreak(rest, breaks);
  // No break left: the rest is the last line, and emptying it ends the caller's loop.
  if (end == std::string_view::npos) return std::exchange(rest, std::string_view());
  std::string_view line = rest.substr(0, end);
  if (breaks == Breaks::carriageReturnLineFeed && line.ends_with('\r')) line.remove_suffix(1);
  // A text ending in a break gives no empty last line: "a\nb\n" yields a and b.
  rest.remove_prefix(end + 1);
  return line;
}

std::vector<std::string_view> split(std::string_view text, Breaks breaks) {
  std::vector<std::string_view> lines;
  while (std::optional<std::string_view> line = takeFirst(text, breaks)) lines.push_back(*line);
  return lines;
}

std::vector<std::string_view> nonEmpty(std::string_view text) {
  std::vector<std::string_view> lines = split(text);
  std::erase_if(lines, [](std::string_view line) { return line.empty(); });
  return lines;
}

}  // namespace Lines

#pragma once
// Splitting text into lines: views into the caller's text, which must outlive
// them. Stateless; any thread.

#include <string_view>
#include <vector>

namespace Lines {

/// Where a line ends: at a line feed, or at a line feed with the carriage
/// return before it (a line of a patch or a file shown as text).
enum class Breaks { lineFeed, carriageReturnLineFeed };

/// The lines of `text`, empty ones included; a final empty piece (text ending
/// in a break, or no text) is no line.
std::vector<std::string_view> split(std::string_view text, Breaks breaks = Breaks::lineFeed);

/// The lines of `text` between line feeds that are not empty.
std::vector<std::string_view> nonEmpty(std::string_view text);

}  // namespace Lines

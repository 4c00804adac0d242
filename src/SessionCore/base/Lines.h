#pragma once
// Splitting text into lines: views into the caller's text, which must outlive
// them. Stateless; any thread.

#include <optional>
#include <string_view>
#include <vector>

namespace Lines {

/// Where a line ends.
enum class Breaks {
  /// At every line feed.
  lineFeed,
  /// At every line feed, with the carriage return before it (a line of a
  /// patch or of a file shown as text).
  carriageReturnLineFeed,
  /// At a line feed with no carriage return before it: a CR LF pair stays
  /// inside the line (a review comment quoted to the agent).
  lineFeedAlone,
};

/// The lines of `text`, empty ones included; a final empty piece (text ending
/// in a break, or no text) is no line.
std::vector<std::string_view> split(std::string_view text, Breaks breaks = Breaks::lineFeed);

/// The first line of `rest` as `split` gives it, taken off the front of
/// `rest` together with its break; absent once `rest` is empty. Walks a long
/// text without a vector of all its lines.
std::optional<std::string_view> takeFirst(std::string_view& rest, Breaks breaks = Breaks::lineFeed);

/// The lines of `text` between line feeds that are not empty.
std::vector<std::string_view> nonEmpty(std::string_view text);

}  // namespace Lines

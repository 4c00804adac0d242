#pragma once
// The bytes a paste sends to a session's program.

#include <string>
#include <string_view>

namespace BracketedPaste {

inline constexpr std::string_view open = "\x1b[200~";
inline constexpr std::string_view close = "\x1b[201~";

/// `text` as it is, or between the bracketed-paste markers. A bracketed
/// paste must not end before its closing marker, so the text is made valid
/// UTF-8 and every ESC and C1 control in it becomes U+FFFD.
std::string wrap(std::string_view text, bool bracketed);

}  // namespace BracketedPaste

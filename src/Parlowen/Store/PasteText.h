#pragma once
// Text the app types into a session as a paste. Control characters could end
// a bracketed paste early (ESC [201~) or act as keys (a carriage return sends
// the prompt), so each one becomes U+FFFD; tabs and line feeds stay.
// Stateless; any thread.

#include <string>
#include <string_view>

namespace PasteText {

/// `text` as valid UTF-8 (ill-formed sequences become U+FFFD) with every
/// control character (U+0000-U+001F, U+007F-U+009F) but TAB and LF replaced
/// by U+FFFD.
std::string cleaned(std::string_view text);

/// The six bytes that open and close a bracketed paste.
inline constexpr std::string_view bracketOpen = "\x1b[200~";
inline constexpr std::string_view bracketClose = "\x1b[201~";

}  // namespace PasteText

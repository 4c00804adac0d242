#pragma once
// The bytes a paste sends to a session's program, whether the user pastes or
// the app types a draft or a review in. Inside a bracketed paste an ESC or a
// C1 control could end the paste early (ESC [201~), so each becomes U+FFFD.
// Text the app types in loses every other control character as well (but TAB
// and LF): a carriage return would send the prompt, as a key would.
// Stateless; any thread.

#include <string>
#include <string_view>

namespace BracketedPaste {

inline constexpr std::string_view open = "\x1b[200~";
inline constexpr std::string_view close = "\x1b[201~";

/// `text` as it is, or between the bracketed-paste markers. A bracketed
/// paste must not end before its closing marker, so the text is made valid
/// UTF-8 and every ESC and C1 control in it becomes U+FFFD.
std::string wrap(std::string_view text, bool bracketed);

/// Text the app types in: `text` as valid UTF-8 (ill-formed sequences become
/// U+FFFD) with every control character (U+0000-U+001F, U+007F-U+009F) but
/// TAB and LF replaced by U+FFFD.
std::string cleaned(std::string_view text);

}  // namespace BracketedPaste

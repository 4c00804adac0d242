#pragma once
// Equality of texts up to Unicode canonical equivalence: "é" written as one
// code point equals "e" followed by a combining accent. No case folding, no
// trimming. Used where names and links typed or pasted by the user are
// matched (group names, section keys, merge-request links). Stateless; safe
// on any thread.

#include <string>
#include <string_view>

namespace CanonicalText {

/// The NFC form of `text`, the same for every canonically equal text. ASCII
/// and text that is not UTF-8 come back unchanged.
std::string key(std::string_view text);

bool equal(std::string_view a, std::string_view b);

}  // namespace CanonicalText

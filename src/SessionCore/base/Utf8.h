#pragma once
// Text from outside programs (git output, files on disk) as valid UTF-8, and
// the canonical form paths are compared in. Stateless; any thread.

#include <string>
#include <string_view>

namespace Utf8 {

/// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD. NUL bytes
/// are kept. Returns the input unchanged (one copy) when it is already valid.
std::string repaired(std::string bytes);

/// Canonical composition (NFC): the same for every canonically equal text
/// ("é" as one code point or as "e" and a combining accent). ASCII comes back
/// as it is without a trip through the normaliser; text that is not valid
/// UTF-8 comes back unchanged too, so different byte strings never become
/// equal through U+FFFD.
std::string composed(std::string_view text);

/// Equality up to canonical equivalence; no case folding, no trimming. Used
/// where names and links typed or pasted by the user are matched.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace Utf8

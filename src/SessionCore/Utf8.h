#pragma once
// Text from outside programs (git output, files on disk) as valid UTF-8, and
// the canonical form paths are compared in. Stateless; any thread.

#include <string>
#include <string_view>

namespace Utf8 {

/// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD. NUL bytes
/// are kept. Returns the input unchanged (one copy) when it is already valid.
std::string repaired(std::string bytes);

/// Canonical composition (NFC) of valid UTF-8 text; ASCII text comes back as
/// it is without a trip through the normaliser.
std::string composed(std::string_view text);

}  // namespace Utf8

#pragma once
// A byte string of any length: terminal output, typed input, frame payloads.
// Distinct from std::string, which always holds text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace Base64 {

/// Standard base64 (A-Z a-z 0-9 + /), padded with "=", no line breaks.
std::string encode(std::span<const std::uint8_t> bytes);

/// Strict inverse of encode: padded to a multiple of four, no blanks, no other
/// characters, no stray bits. Anything else gives nullopt.
std::optional<Bytes> decode(std::string_view text);

}  // namespace Base64

inline Bytes toBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string_view asText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

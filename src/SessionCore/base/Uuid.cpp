/*
 * Reads, makes, writes and hashes 128-bit identifiers in the 36-character 8-4-4-4-12 hexadecimal
 * form. parse fills the bytes two hex digits at a time and skips the hyphen positions. format
 * writes the bytes back with the same hyphens. random parses GLib's random string.
 */
#include "base/Uuid.h"

#include <glib.h>

#include <cstring>
#include <memory>

namespace {

constexpr bool isHyphenAt(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string format(const Uuid& id, const char* digits) {
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < id.bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 land at characters 8, 13, 18 and 23, the positions
    // isHyphenAt checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += digits[id.bytes[i] >> 4];
    out += digits[id.bytes[i] & 0xF];
  }
  return out;
}

}  // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  size_t nibble = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (isHyphenAt(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexValue(text[i]);
    if (value < 0) return std::nullopt;
    // nibble counts only hex digits, so 32 of them fill the 16 bytes, which start at zero. For
    // "1f", 1 goes in the high half (0x10) and f is ORed in below it (0x1F).
    id.bytes[nibble / 2] |= static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : value);
    ++nibble;
  }
  return id;
}

Uuid Uuid::random() {
  std::unique_ptr<gchar, decltype(&g_free)> text(g_uuid_string_random(), &g_free);
  return *parse(text.get());
}

std::string Uuid::upper() const { return format(*this, "0123456789ABCDEF"); }
std::string Uuid::lower() const { return format(*this, "0123456789abcdef"); }

size_t std::hash<Uuid>::operator()(const Uuid& id) const noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, id.bytes.data(), sizeof halves);
  // The second half is multiplied before the XOR so that equal halves do not cancel to zero.
  return std::hash<std::uint64_t>{}(halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ull));
}

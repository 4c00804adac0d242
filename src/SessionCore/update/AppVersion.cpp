#include "update/AppVersion.h"

#include "base/UnicodeText.h"

#include <unicode/uchar.h>

#include <charconv>
#include <string>

namespace {

// Spaces, tabs and the other space separators; line breaks are kept, so
// "1.2\n" still fails to read.
bool isSpace(char32_t c) {
  const auto point = static_cast<UChar32>(c);
  return point == '\t' || u_charType(point) == U_SPACE_SEPARATOR;
}

// An optional "+" or "-" and one or more digits, in the signed 64-bit range.
std::optional<std::int64_t> readPiece(std::string_view piece) {
  bool negative = false;
  if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
    negative = piece.front() == '-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Read with the sign so that the full negative range is in range too.
  std::string signedText = (negative ? "-" : "") + std::string(piece);
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AppVersion> AppVersion::parse(std::string_view text) {
  text = UnicodeText::trimmedWhere(text, isSpace);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  AppVersion version;
  while (true) {
    size_t dot = text.find('.');
    auto value = readPiece(text.substr(0, dot));
    if (!value || *value < 0) return std::nullopt;
    version.parts.push_back(*value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return version;
}

std::strong_ordering operator<=>(const AppVersion& a, const AppVersion& b) {
  const size_t length = std::max(a.parts.size(), b.parts.size());
  for (size_t i = 0; i < length; ++i) {
    std::int64_t left = i < a.parts.size() ? a.parts[i] : 0;
    std::int64_t right = i < b.parts.size() ? b.parts[i] : 0;
    if (left != right) return left <=> right;
  }
  return std::strong_ordering::equal;
}

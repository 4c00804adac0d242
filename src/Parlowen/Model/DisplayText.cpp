#include "Model/DisplayText.h"

#include <cstdint>

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at `at`, moving past it; ill-formed input gives
// U+FFFD and moves one byte.
char32_t next(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++at;
    return replacement;
  }
  if (at + static_cast<std::size_t>(length) > text.size()) {
    ++at;
    return replacement;
  }
  for (int i = 1; i < length; ++i) {
    const unsigned char continuation = byte(at + static_cast<std::size_t>(i));
    if ((continuation & 0xC0) != 0x80) {
      ++at;
      return replacement;
    }
    value = (value << 6) | (continuation & 0x3F);
  }
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return replacement;
  }
  at += static_cast<std::size_t>(length);
  return value;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that draw nothing and would let one name pass for another
// ("ma\u200Bin" for "main"). The joiners (U+200C, U+200D) stay: scripts and
// emoji sequences need them.
bool isInvisible(char32_t c) {
  return c == 0x00AD || c == 0x180E || c == 0x200B || (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

char32_t mark(char32_t c, DisplayText::Options options) {
  if (c == '\t' && options.keepTab) return c;
  if (c == '\n' && options.keepLineFeed) return c;
  if (c < 0x20) return 0x2400 + c;
  if ((c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c) || isInvisible(c)) return replacement;
  return c;
}

}  // namespace

namespace DisplayText {

std::string shown(std::string_view text, Options options) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  std::size_t count = 0;
  while (at < text.size() && count < maxCharacters) {
    append(out, mark(next(text, at), options));
    ++count;
  }
  if (at == text.size()) return out;
  std::size_t rest = 0;
  while (at < text.size()) {
    next(text, at);
    ++rest;
  }
  out += "… " + std::to_string(rest) + (rest == 1 ? " more character" : " more characters");
  return out;
}

}  // namespace DisplayText

#include "Model/DisplayText.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <string>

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

constexpr char32_t zeroWidthNonJoiner = 0x200C;
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t emojiPresentation = 0xFE0F;
constexpr char32_t combiningKeycap = 0x20E3;
constexpr char32_t pathDirectionMark = 0x200E;  // DisplayText::leftToRightMark

bool has(char32_t c, UProperty property) { return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0; }

// Letters that draw nothing. Neither format characters nor, in every
// version of the Unicode data, Default_Ignorable: named so they stay marked
// whichever ICU the app runs with.
bool isHangulFiller(char32_t c) { return c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0; }

bool isInvisible(char32_t c) {
  return has(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR ||
         isHangulFiller(c);
}

int joiningType(char32_t c) { return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE); }

bool isVirama(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)) == 9; }

bool isEmoji(char32_t c) { return has(c, UCHAR_EXTENDED_PICTOGRAPHIC); }

// The text as code points, with what each is shown as decided by its
// neighbours.
class Marker {
 public:
  Marker(const std::u32string& text, DisplayText::Options options) : text_(text), options_(options) {}

  char32_t shownAt(std::size_t i) const {
    const char32_t c = text_[i];
    if (c == '\t' && options_.keepTab) return c;
    if (c == '\n' && options_.keepLineFeed) return c;
    if (c < 0x20) return 0x2400 + c;
    if (c < 0x7F) return c;  // printable ASCII, the most of most texts
    if (c <= 0x9F || c == 0x2028 || c == 0x2029) return replacement;
    if (isInvisible(c) && !drawsHere(i)) return replacement;
    return c;
  }

 private:
  char32_t before(std::size_t i) const { return i > 0 ? text_[i - 1] : 0; }
  char32_t after(std::size_t i) const { return i + 1 < text_.size() ? text_[i + 1] : 0; }

  // Whether the invisible character at `i` changes what its neighbours
  // draw, in the places the header names.
  bool drawsHere(std::size_t i) const {
    switch (text_[i]) {
      case emojiPresentation:
        return isEmoji(before(i)) || (has(before(i), UCHAR_EMOJI) && after(i) == combiningKeycap);
      case zeroWidthJoiner:
        return isVirama(before(i)) || (endsEmoji(i) && isEmoji(after(i)));
      case zeroWidthNonJoiner:
        return isVirama(before(i)) || breaksAJoin(i);
      default:
        return false;
    }
  }

  // An emoji ends just before `i`: the emoji itself, or its colour form or
  // skin tone after it.
  bool endsEmoji(std::size_t i) const {
    const char32_t c = before(i);
    if (isEmoji(c)) return true;
    if (c != emojiPresentation && !has(c, UCHAR_EMOJI_MODIFIER)) return false;
    return i >= 2 && isEmoji(text_[i - 2]);
  }

  // A letter that joins to its left before `i`, one that joins to its right
  // after it, with only marks that let joining through (T) between.
  bool breaksAJoin(std::size_t i) const {
    std::size_t left = i;
    while (left > 0 && joiningType(text_[left - 1]) == U_JT_TRANSPARENT) --left;
    std::size_t right = i + 1;
    while (right < text_.size() && joiningType(text_[right]) == U_JT_TRANSPARENT) ++right;
    if (left == 0 || right == text_.size()) return false;
    const int leftType = joiningType(text_[left - 1]);
    const int rightType = joiningType(text_[right]);
    return (leftType == U_JT_LEFT_JOINING || leftType == U_JT_DUAL_JOINING) &&
           (rightType == U_JT_RIGHT_JOINING || rightType == U_JT_DUAL_JOINING);
  }

  const std::u32string& text_;
  DisplayText::Options options_;
};

}  // namespace

namespace DisplayText {

std::string shown(std::string_view text, Options options) {
  std::u32string decoded;
  std::size_t at = 0;
  while (at < text.size() && decoded.size() < maxCharacters) decoded += next(text, at);
  const Marker marker(decoded, options);
  std::string out;
  out.reserve(text.size() + (options.path ? 8 : 0));
  if (options.path) append(out, pathDirectionMark);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char32_t c = marker.shownAt(i);
    append(out, c);
    if (options.path && c == '/') append(out, pathDirectionMark);
  }
  if (options.path) append(out, pathDirectionMark);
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

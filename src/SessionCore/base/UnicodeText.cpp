#include "base/UnicodeText.h"

#include "base/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace UnicodeText {

namespace {

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::unique_ptr<icu::BreakIterator> characterIterator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  return it;
}

// Offset (UTF-16) just past the first `count` characters of `text`, and how
// many characters that covers.
std::pair<int32_t, std::size_t> advance(const icu::UnicodeString& text, std::size_t count) {
  auto it = characterIterator();
  if (!it) return {text.length(), 0};
  it->setText(text);
  std::size_t seen = 0;
  int32_t end = it->first();
  while (seen < count) {
    int32_t next = it->next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
    ++seen;
  }
  return {end, seen};
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  if (isAscii(text) && text.find('\r') == std::string_view::npos) return text.size();
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  return advance(unicode, SIZE_MAX).second;
}

std::string prefix(std::string_view text, std::size_t count) {
  // Every character takes at least one byte, so a short text needs no look.
  if (text.size() <= count) return std::string(text);
  if (isAscii(text) && text.find('\r') == std::string_view::npos) return std::string(text.substr(0, count));
  // The iterator reads the UTF-8 in place and only as far as the characters
  // go: a text read from a file can be megabytes long.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utf8(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  auto it = characterIterator();
  if (U_FAILURE(status) || !it) return Utf8::repaired(std::string(text));
  it->setText(utf8.get(), status);
  if (U_FAILURE(status)) return Utf8::repaired(std::string(text));
  int32_t end = it->first();
  for (std::size_t seen = 0; seen < count; ++seen) {
    const int32_t next = it->next();
    if (next == icu::BreakIterator::DONE) break;
    end = next;
  }
  // Ill-formed bytes read as U+FFFD, and are written so.
  return Utf8::repaired(std::string(text.substr(0, static_cast<std::size_t>(end))));
}

std::string_view trimmedWhere(std::string_view text, bool (*drop)(char32_t)) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!drop(static_cast<char32_t>(c))) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!drop(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string trimmed(std::string_view text) {
  const std::string valid = Utf8::repaired(std::string(text));
  return std::string(trimmedWhere(valid, [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }));
}

}  // namespace UnicodeText

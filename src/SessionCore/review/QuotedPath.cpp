#include "review/QuotedPath.h"

#include "base/Utf8.h"

namespace {

// The byte a one-letter escape stands for; 0 when the letter is none.
char escaped(char letter) {
  switch (letter) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// "\ooo" at `at` (just past the backslash): three octal digits, the first at
// most 3, as git writes a byte.
std::optional<char> octalByte(std::string_view text, size_t at) {
  if (at + 3 > text.size() || text[at] > '3' || !isOctal(text[at]) || !isOctal(text[at + 1]) || !isOctal(text[at + 2]))
    return std::nullopt;
  return static_cast<char>((text[at] - '0') * 64 + (text[at + 1] - '0') * 8 + (text[at + 2] - '0'));
}

std::string withoutPrefix(std::string name, std::string_view prefix) {
  if (name.starts_with(prefix)) name.erase(0, prefix.size());
  return name;
}

}  // namespace

namespace QuotedPath {

std::optional<std::string> take(std::string_view& text) {
  if (!text.starts_with('"')) return std::nullopt;
  std::string name;
  for (size_t at = 1; at < text.size();) {
    const char c = text[at];
    if (c == '"') {
      text.remove_prefix(at + 1);
      return Utf8::repaired(std::move(name));
    }
    if (c != '\\') {
      name += c;
      ++at;
      continue;
    }
    if (at + 1 >= text.size()) return std::nullopt;
    if (const char letter = escaped(text[at + 1])) {
      name += letter;
      at += 2;
    } else if (const std::optional<char> byte = octalByte(text, at + 1)) {
      name += *byte;
      at += 4;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string unquoted(std::string_view text) {
  std::string_view rest = text;
  std::optional<std::string> name = take(rest);
  return name && rest.empty() ? std::move(*name) : std::string(text);
}

std::string newPathOfDiffLine(std::string_view rest) {
  std::string_view afterOld = rest;
  if (take(afterOld) && afterOld.starts_with(' ')) return withoutPrefix(unquoted(afterOld.substr(1)), "b/");
  // A bare old name holds no quote, so a quote after a blank opens the new one.
  const size_t quote = rest.find(" \"");
  if (quote != std::string_view::npos) {
    std::string_view newName = rest.substr(quote + 1);
    if (std::optional<std::string> name = take(newName); name && newName.empty()) return withoutPrefix(*name, "b/");
  }
  const size_t cut = rest.rfind(" b/");
  return std::string(cut == std::string_view::npos ? rest : rest.substr(cut + 3));
}

}  // namespace QuotedPath

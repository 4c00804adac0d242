#include "agent/LinkScanner.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace LinkScanner {

namespace {

using namespace std::string_view_literals;

constexpr std::size_t npos = std::string_view::npos;

// ---- Code points ----------------------------------------------------------------

struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

/// The code point at byte `i` of valid UTF-8 (a stray byte reads as U+FFFD).
CodePoint decodeAt(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xC0) return {0xFFFD, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  length = std::min(length, text.size() - i);
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return {value, length};
}

// The character classes of ICU's regular expressions.

bool isSpace(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

bool isControl(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool isDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool isWord(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(cp) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) || c == 0x200C || c == 0x200D;
}

/// Characters a word boundary looks through: combining marks and format
/// characters belong to the character before them.
bool isWordExtension(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) || u_charType(cp) == U_FORMAT_CHAR;
}

/// What "." does not match: the line terminators.
bool isLineTerminator(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

/// Whether a word boundary stands at byte `i`, just after a word character.
bool wordEndsAt(std::string_view text, std::size_t i) {
  if (i >= text.size()) return true;
  const char32_t next = decodeAt(text, i).value;
  if (isWordExtension(next)) return false;
  return !isWord(next);
}

/// The first place at or after an offset where `Search` finds something
/// (the size when nowhere). Asked with growing offsets, it looks at each byte
/// about once: a place already found is kept while it lies ahead.
template <class Search>
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, Search search) : text_(text), search_(search) {}

  std::size_t from(std::size_t start) {
    if (!searched_ || start < searchedFrom_ || (found_ < text_.size() && found_ < start)) {
      searched_ = true;
      searchedFrom_ = start;
      found_ = search_(text_, start);
    }
    return found_;
  }

 private:
  std::string_view text_;
  Search search_;
  bool searched_ = false;
  std::size_t searchedFrom_ = 0;
  std::size_t found_ = 0;
};

/// The first line terminator at or after `from`; the size when none.
std::size_t nextLineTerminator(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x0A && byte <= 0x0D) return i;
    if ((byte == 0xC2 || byte == 0xE2) && isLineTerminator(decodeAt(text, i).value)) return i;
  }
  return text.size();
}

/// The first "</title>" at or after `from`; the size when none.
std::size_t nextTitleClosing(std::string_view text, std::size_t from) {
  return std::min(text.find("</title>"sv, from), text.size());
}

using TerminatorFinder = ForwardSearch<decltype(&nextLineTerminator)>;
using ClosingFinder = ForwardSearch<decltype(&nextTitleClosing)>;

/// Code points before a byte offset; asked with growing offsets, it counts
/// each byte once.
class CodePointCounter {
 public:
  explicit CodePointCounter(std::string_view text) : text_(text) {}

  std::size_t before(std::size_t offset) {
    for (; position_ < offset; ++position_)
      if ((static_cast<unsigned char>(text_[position_]) & 0xC0) != 0x80) ++count_;
    return count_;
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t count_ = 0;
};

// ---- Merge-request links --------------------------------------------------------

constexpr std::string_view mergeRequestMarker = "/-/merge_requests/";

/// What may stand in a link's path: no white space, control or format
/// character (a bidi control would show the link's text reordered, an
/// invisible one let it pass for another), quote, angle bracket,
/// parenthesis or backslash.
bool isLinkCharacter(char32_t c) {
  if (c < 0x80) {
    return c > 0x20 && c != 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != '(' && c != ')' && c != '\\';
  }
  return !isSpace(c) && !isControl(c) && u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR;
}

/// End of the run of link characters that starts at `from`.
std::size_t linkRunEnd(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    const CodePoint c = decodeAt(text, i);
    if (!isLinkCharacter(c.value)) break;
    i += c.length;
  }
  return i;
}

/// End of the run of digits that starts at `from`.
std::size_t digitsEnd(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    const CodePoint c = decodeAt(text, i);
    if (!isDigit(c.value)) break;
    i += c.length;
  }
  return i;
}

/// The last marker in [begin, end) with a digit after it; npos when none.
std::size_t lastMarkerWithNumber(std::string_view text, std::size_t begin, std::size_t end) {
  std::string_view run = text.substr(0, end);
  std::size_t at = run.rfind(mergeRequestMarker);
  while (at != npos && at >= begin) {
    const std::size_t digit = at + mergeRequestMarker.size();
    if (digit < end && isDigit(decodeAt(text, digit).value)) return at;
    if (at == 0) break;
    at = run.rfind(mergeRequestMarker, at - 1);
  }
  return npos;
}

/// The scheme's length when a link's "http://" or "https://" starts at `at`.
std::size_t schemeLength(std::string_view text, std::size_t at) {
  std::string_view rest = text.substr(at);
  if (rest.starts_with("http://"sv)) return 7;
  if (rest.starts_with("https://"sv)) return 8;
  return 0;
}

// ---- References ---------------------------------------------------------------------

/// Characters a reference is made of; one just before it rules it out.
bool isReferenceCharacter(char32_t c) { return isWord(c) || c == '/' || c == '!' || c == '.' || c == '-'; }

/// Characters of one path component of a reference.
bool isComponentCharacter(char32_t c) { return isWord(c) || c == '.' || c == '-'; }

/// The reference that starts at `start`, where a run of reference characters
/// begins: components each ended by "/", an optional project, "!", digits,
/// and then no word character. `looked` is set to where the look ended: the
/// run of reference characters goes on at least that far.
std::optional<Reference> referenceAt(std::string_view text, std::size_t start, std::size_t& looked) {
  std::size_t componentStart = start;
  for (;;) {
    std::size_t i = componentStart;
    while (i < text.size()) {
      const CodePoint c = decodeAt(text, i);
      if (!isComponentCharacter(c.value)) break;
      i += c.length;
    }
    looked = i;
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '/') {
      if (i == componentStart) return std::nullopt;
      componentStart = i + 1;
      continue;
    }
    if (text[i] != '!') return std::nullopt;
    const std::size_t numberStart = i + 1;
    const std::size_t numberEnd = digitsEnd(text, numberStart);
    if (numberEnd == numberStart || !wordEndsAt(text, numberEnd)) return std::nullopt;
    looked = numberEnd;
    Reference found;
    found.whole = text.substr(start, numberEnd - start);
    if (i > componentStart) found.project = text.substr(componentStart, i - componentStart);
    found.number = text.substr(numberStart, numberEnd - numberStart);
    return found;
  }
}

// ---- Tool-result titles ------------------------------------------------------------

constexpr std::string_view toolUseIdOpening = "\"tool_use_id\":\"";
constexpr std::string_view titleOpening = "<title>";
constexpr std::string_view titleClosing = "</title>";
constexpr std::size_t maxTitleCodePoints = 300;

/// The titles of a text in order, each judged once: a <title> counts when a
/// </title> follows after 1 to 300 code points, none of them a line
/// terminator. Asked with growing offsets.
class TitleFinder {
 public:
  explicit TitleFinder(std::string_view text)
      : text_(text),
        terminators_(text, &nextLineTerminator),
        closings_(text, &nextTitleClosing),
        titleStarts_(text),
        titleEnds_(text) {}

  /// The first title whose <title> starts at or after `from`: where its
  /// <title> starts, and its text.
  std::optional<std::pair<std::size_t, std::string_view>> from(std::size_t from) {
    if (found_ && found_->first >= from) return found_;
    found_.reset();
    for (std::size_t at = text_.find(titleOpening, std::max(from, next_)); at != npos;
         at = text_.find(titleOpening, next_)) {
      next_ = at + 1;
      if (auto title = titleAt(at)) {
        found_ = std::pair(at, *title);
        return found_;
      }
    }
    next_ = text_.size();
    return std::nullopt;
  }

 private:
  std::optional<std::string_view> titleAt(std::size_t opening) {
    const std::size_t begin = opening + titleOpening.size();
    if (begin >= text_.size()) return std::nullopt;
    const std::size_t closing = closings_.from(begin + decodeAt(text_, begin).length);
    if (closing >= text_.size() || terminators_.from(begin) < closing) return std::nullopt;
    if (titleEnds_.before(closing) - titleStarts_.before(begin) > maxTitleCodePoints) return std::nullopt;
    return text_.substr(begin, closing - begin);
  }

  std::string_view text_;
  TerminatorFinder terminators_;
  ClosingFinder closings_;
  CodePointCounter titleStarts_;
  CodePointCounter titleEnds_;
  std::size_t next_ = 0;
  std::optional<std::pair<std::size_t, std::string_view>> found_;
};

}  // namespace

std::vector<std::string_view> mergeRequestLinks(std::string_view text) {
  std::vector<std::string_view> found;
  // The run of link characters last measured, and its last marker: every
  // link that starts inside one run ends in the same place.
  std::size_t runFrom = npos;
  std::size_t runEnd = 0;
  std::size_t runMarker = npos;
  std::size_t at = text.find("http"sv);
  while (at != npos) {
    const std::size_t scheme = schemeLength(text, at);
    if (scheme == 0) {
      at = text.find("http"sv, at + 1);
      continue;
    }
    const std::size_t path = at + scheme;
    if (runFrom == npos || path < runFrom || path > runEnd) {
      runFrom = path;
      runEnd = linkRunEnd(text, path);
      runMarker = lastMarkerWithNumber(text, path, runEnd);
    }
    // The path needs one character before the marker.
    if (runMarker == npos || runMarker <= path) {
      at = text.find("http"sv, std::max(at + 1, runEnd));
      continue;
    }
    const std::size_t end = digitsEnd(text, runMarker + mergeRequestMarker.size());
    found.push_back(text.substr(at, end - at));
    at = text.find("http"sv, end);
  }
  return found;
}

std::vector<Reference> references(std::string_view text) {
  std::vector<Reference> found;
  bool afterReferenceCharacter = false;
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = decodeAt(text, i);
    const bool inRun = isReferenceCharacter(c.value);
    // Only the first character of a run has no reference character before it.
    if (inRun && !afterReferenceCharacter) {
      std::size_t looked = i;
      if (auto reference = referenceAt(text, i, looked)) found.push_back(*reference);
      // What the look went over is all inside the run: it starts nothing.
      if (looked > i) {
        i = looked;
        afterReferenceCharacter = true;
        continue;
      }
    }
    afterReferenceCharacter = inRun;
    i += c.length;
  }
  return found;
}

std::vector<std::string_view> artifactLinks(std::string_view text, std::string_view host) {
  std::vector<std::string_view> found;
  const std::string prefix = "https://" + std::string(host) + "/";
  auto idEnd = [&](std::size_t from) {
    std::size_t i = from;
    while (i < text.size()) {
      const char c = text[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) break;
      ++i;
    }
    return i;
  };
  std::size_t at = text.find(prefix);
  while (at != npos) {
    std::size_t i = at + prefix.size();
    if (text.substr(i).starts_with("code/artifact/"sv)) {
      i += "code/artifact/"sv.size();
    } else if (text.substr(i).starts_with("artifact/"sv)) {
      i += "artifact/"sv.size();
    } else {
      at = text.find(prefix, at + 1);
      continue;
    }
    std::size_t end = idEnd(i);
    if (end == i) {
      at = text.find(prefix, at + 1);
      continue;
    }
    if (text.substr(end).starts_with("?sk="sv)) {
      const std::size_t keyEnd = idEnd(end + 4);
      if (keyEnd > end + 4) end = keyEnd;
    }
    found.push_back(text.substr(at, end - at));
    at = text.find(prefix, end);
  }
  return found;
}

std::vector<ToolResultTitle> toolResultTitles(std::string_view text, std::size_t limit) {
  std::vector<ToolResultTitle> found;
  TerminatorFinder terminators(text, &nextLineTerminator);
  TitleFinder titles(text);
  std::size_t at = text.find(toolUseIdOpening);
  while (at != npos && found.size() < limit) {
    const std::size_t idStart = at + toolUseIdOpening.size();
    const std::size_t idEnd = text.find('"', idStart);
    // An id ends at the next quote; with none left, no later opening has one.
    if (idEnd == npos) break;
    // The title must stand on the line the id's closing quote is on.
    const std::size_t after = idEnd + 1;
    auto title = idEnd > idStart ? titles.from(after) : std::nullopt;
    if (idEnd > idStart && !title) break;
    if (title && title->first < terminators.from(after)) {
      const std::size_t end = title->second.data() - text.data() + title->second.size() + titleClosing.size();
      found.push_back({text.substr(at, end - at), text.substr(idStart, idEnd - idStart), title->second});
      at = text.find(toolUseIdOpening, end);
    } else {
      at = text.find(toolUseIdOpening, at + 1);
    }
  }
  return found;
}

std::string withPlainSlashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t slash = text.find('/'); slash != npos; slash = text.find('/', slash + 1)) {
    std::size_t escapes = slash;
    while (escapes > from && text[escapes - 1] == '\\') --escapes;
    out.append(text, from, escapes - from);
    out += '/';
    from = slash + 1;
  }
  out.append(text, from);
  return out;
}

}  // namespace LinkScanner

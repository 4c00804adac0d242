#include "agent/TranscriptTitles.h"

#include "base/TextLimits.h"
#include "base/UnicodeText.h"

#include <algorithm>
#include <string_view>

namespace ClaudeTranscript {

namespace {

/// Length of the line break starting at `i`, or 0: LF, VT, FF, CR, CR LF,
/// NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
std::size_t lineBreakAt(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (c == '\n' || c == '\v' || c == '\f') return 1;
  if (text.compare(i, 2, "\xC2\x85") == 0) return 2;
  if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) return 3;
  return 0;
}

/// The non-empty lines of `text`, joined with "\n".
std::string withoutEmptyLines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  auto take = [&](std::size_t end) {
    if (end == start) return;
    if (!out.empty()) out += '\n';
    out.append(text.substr(start, end - start));
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t breakLength = lineBreakAt(text, i);
    if (breakLength == 0) {
      ++i;
      continue;
    }
    take(i);
    i += breakLength;
    start = i;
  }
  take(text.size());
  return out;
}

}  // namespace

void Titles::sent(const std::string& text, std::optional<Date> at) {
  std::string cut = UnicodeText::prefix(text, TextLimits::promptCharacters);
  if (at && lastSentAt && *at - *lastSentAt > promptBurstWindow) {
    sentBurst = {std::move(cut)};
  } else if (std::find(sentBurst.begin(), sentBurst.end(), cut) == sentBurst.end()) {
    sentBurst.push_back(std::move(cut));
  }
  if (at) lastSentAt = at;
}

std::optional<std::string> Titles::lastPrompt() const {
  std::vector<std::string_view> parts(sentBurst.rbegin(), sentBurst.rend());
  if (parts.empty() && promptLine) parts.push_back(*promptLine);
  std::string out;
  // A burst can go on for hours and only its newest prompts are shown, so
  // the joining stops once the cut falls inside what is joined. Code points
  // bound the characters from above; the cut itself tells.
  std::size_t codePoints = 0;
  std::size_t nextLook = TextLimits::lastPromptCharacters;
  for (std::string_view part : parts) {
    std::string cleaned = withoutEmptyLines(part);
    if (cleaned.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += cleaned;
    codePoints += 2 + static_cast<std::size_t>(std::count_if(cleaned.begin(), cleaned.end(), [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                  }));
    if (codePoints <= nextLook) continue;
    std::string cut = UnicodeText::prefix(out, TextLimits::lastPromptCharacters);
    if (cut.size() < out.size()) return cut;
    nextLook = codePoints * 2;
  }
  if (out.empty()) return std::nullopt;
  return UnicodeText::prefix(out, TextLimits::lastPromptCharacters);
}

}  // namespace ClaudeTranscript

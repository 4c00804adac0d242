/*
 * Appends plain text and paths into one string, recording each path's byte span. It shows the gaps
 * and the spans with DisplayText's two option sets.
 */
#include "Model/TextWithPaths.h"

TextWithPaths& TextWithPaths::plain(std::string_view more) {
  text += more;
  return *this;
}

TextWithPaths& TextWithPaths::path(std::string_view path) {
  spans.push_back({text.size(), path.size()});
  text += path;
  return *this;
}

std::vector<std::string> TextWithPaths::paths() const {
  std::vector<std::string> out;
  for (const Span& span : spans) out.push_back(text.substr(span.at, span.size));
  return out;
}

std::string TextWithPaths::shown(DisplayText::Options options) const {
  DisplayText::Options pathOptions;
  pathOptions.path = true;
  const std::string_view all = text;
  std::string out;
  std::size_t from = 0;
  for (const Span& span : spans) {
    // Spans that go back, overlap or run past the text are skipped, and their bytes then show as
    // plain text.
    if (span.at < from || span.at + span.size > all.size()) continue;
    out += DisplayText::shown(all.substr(from, span.at - from), options);
    out += DisplayText::shown(all.substr(span.at, span.size), pathOptions);
    from = span.at + span.size;
  }
  return out + DisplayText::shown(all.substr(from), options);
}

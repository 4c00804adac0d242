/*
 * Scans a block of JSON-lines transcript text into a Titles summary. The summary holds the working
 * folder, custom and AI titles, the last prompt, counted turn starts, sent prompts with their
 * times, and links and artifact titles. Each line first passes cheap substring checks and is
 * parsed as JSON only when it carries a record type that matters, so most lines are never parsed.
 * titles() starts from a given summary, so values from later lines replace earlier ones. autoTitle
 * picks a session title from the status file and the transcript's titles.
 */
#include "agent/ClaudeTranscript.h"

#include "base/Lines.h"
#include "base/TextLimits.h"
#include "base/UnicodeText.h"

#include <glib.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace ClaudeTranscript {

std::optional<fs::path> find(const std::string& sessionId, const fs::path& projectsDir) {
  const std::string fileName = sessionId + ".jsonl";
  std::error_code error;
  for (fs::directory_iterator it(projectsDir, error), end; !error && it != end; it.increment(error)) {
    fs::path candidate = it->path() / fileName;
    std::error_code existsError;
    if (fs::exists(candidate, existsError)) return candidate;
  }
  return std::nullopt;
}

namespace {

using namespace std::string_view_literals;

bool contains(std::string_view line, std::string_view bytes) { return line.find(bytes) != std::string_view::npos; }

/// Only lines with one of these types (after "type":") anywhere are parsed
/// for the record table.
constexpr std::string_view recordTypes[] = {
    R"(custom-title")", R"(ai-title")", R"(last-prompt")", R"(user")", R"(queue-operation")", R"(queued_command")",
};

/// Whether the line holds "type":" followed by one of recordTypes: one pass
/// over the line instead of one per type.
bool hasRecordType(std::string_view line) {
  static constexpr std::string_view typeKey = R"("type":")";
  // Searching again from at + 1 visits every occurrence. A line whose first "type" is something
  // else still passes when a later one matches.
  for (std::size_t at = line.find(typeKey); at != std::string_view::npos; at = line.find(typeKey, at + 1)) {
    const std::string_view rest = line.substr(at + typeKey.size());
    for (std::string_view type : recordTypes)
      if (rest.starts_with(type)) return true;
  }
  return false;
}

/// Only the last line that states the working folder counts.
void noteWorkingFolder(const std::vector<std::string_view>& lines, Titles& titles) {
  // Walks from the last line. The first line holding "cwd":" ends the search even if it does not
  // parse or has no string cwd, and then titles.cwd keeps its earlier value.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!contains(*line, R"("cwd":")"sv)) continue;
    Json::Value record = Json::parseOrDiscarded(*line);
    if (record.is_object())
      if (auto cwd = Json::stringMember(record, "cwd")) titles.cwd = cwd;
    return;
  }
}

/// A title as the app keeps it: a transcript may hold a title of any length.
std::string titleCut(const std::string& title) { return UnicodeText::prefix(title, TextLimits::titleCharacters); }

void noteLastPrompt(const std::string& text, Titles& titles) {
  // firstPrompt is set once, from the first non-empty line of the first last-prompt text, and is
  // never replaced. promptLine follows every last-prompt record.
  if (!titles.firstPrompt) {
    const std::vector<std::string_view> lines = Lines::nonEmpty(text);
    if (!lines.empty()) titles.firstPrompt = UnicodeText::prefix(lines.front(), TextLimits::firstPromptCharacters);
  }
  titles.promptLine = UnicodeText::prefix(text, TextLimits::promptCharacters);
}

void noteUserTurn(const Json::Value& record, std::optional<Date> time, Titles& titles) {
  auto prompt = typedPrompt(record);
  // Interrupt markers are neither counted as turns nor recorded as sent.
  if (prompt && prompt->starts_with("[Request interrupted by user")) return;
  // Meta and compact-summary user records start no turn, but their prompt is still recorded as
  // sent.
  if (!Json::isTrue(record, "isMeta") && !Json::isTrue(record, "isCompactSummary")) ++titles.turnStarts;
  if (prompt) titles.sent(*prompt, time);
}

void noteRecord(const Json::Value& record, Titles& titles) {
  std::optional<Date> time;
  if (auto text = Json::stringMember(record, "timestamp")) time = timestamp(*text);
  auto type = Json::stringMember(record, "type");
  if (!type) return;
  if (*type == "custom-title") {
    if (auto title = Json::stringMember(record, "customTitle")) titles.custom = titleCut(*title);
  } else if (*type == "ai-title") {
    if (auto title = Json::stringMember(record, "aiTitle")) titles.ai = titleCut(*title);
  } else if (*type == "last-prompt") {
    if (auto text = Json::stringMember(record, "lastPrompt")) noteLastPrompt(*text, titles);
  } else if (*type == "user") {
    noteUserTurn(record, time, titles);
  } else if (*type == "queue-operation") {
    // Only enqueue operations count as turn starts. Content starting with '<' starts a turn but is
    // not recorded as sent.
    if (Json::stringMember(record, "operation") != "enqueue") return;
    ++titles.turnStarts;
    auto content = Json::stringMember(record, "content");
    if (content && !content->starts_with("<")) titles.sent(*content, time);
  } else if (*type == "attachment") {
    const Json::Value* attachment = Json::member(record, "attachment");
    // An attachment that is not a queued command is ignored.
    if (attachment == nullptr || Json::stringMember(*attachment, "type") != "queued_command") return;
    auto prompt = Json::stringMember(*attachment, "prompt");
    if (prompt && !prompt->starts_with("<")) titles.sent(*prompt, time);
  }
}

/// Lines the links are taken from: said texts and the raw merge-request lines.
struct LinkBlock {
  std::vector<std::string> said;
  std::string raw;
};

void collectLinks(std::string_view line, Titles& titles, LinkBlock& block) {
  auto add = [&] {
    auto said = saidText(line, titles.artifactCalls);
    block.said.insert(block.said.end(), std::make_move_iterator(said.begin()), std::make_move_iterator(said.end()));
  };
  // Lines that name merge requests also keep their raw text, one per line, for noteLinks.
  if (contains(line, "merge_requests"sv)) {
    block.raw.append(line);
    block.raw += '\n';
    add();
  } else if (contains(line, artifactHost) || (contains(line, R"("type":"text")"sv) && contains(line, "!"sv))) {
    add();
  }
}

void noteLine(std::string_view line, Titles& titles, LinkBlock& block) {
  if (contains(line, R"("name":"Artifact")"sv)) noteArtifactCalls(line, titles);
  collectLinks(line, titles, block);
  // Lines with a tool_use_id go only to the artifact-title helpers and never reach record parsing.
  if (contains(line, R"("tool_use_id")"sv)) {
    if (contains(line, "<title>"sv)) {
      noteArtifactTitle(line, titles);
    } else if (contains(line, R"("artifact_id")"sv)) {
      notePublishedTitle(line, titles);
    }
    return;
  }
  if (!hasRecordType(line)) return;
  Json::Value record = Json::parseOrDiscarded(line);
  if (record.is_object()) noteRecord(record, titles);
}

}  // namespace

std::optional<Date> timestamp(std::string_view text) {
  // The pattern is compiled once, on the first call. A failure to compile aborts the process.
  static const auto shape = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(
            u"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+(?:Z|[+-][0-9]{2}:[0-9]{2})"),
        0, where, status));
    if (U_FAILURE(status)) std::abort();
    return pattern;
  }();
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(shape->matcher(unicode, status));
  // The whole text must match, so a time without fractional seconds or without a zone (Z or
  // ±hh:mm) is refused before GLib parses it.
  if (U_FAILURE(status) || !matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
  std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> parsed(
      g_date_time_new_from_iso8601(std::string(text).c_str(), nullptr), &g_date_time_unref);
  if (!parsed) return std::nullopt;
  // Whole Unix seconds plus microseconds as a fraction. For example, second 5 with 250000 µs gives
  // 5.25.
  double unix =
      static_cast<double>(g_date_time_to_unix(parsed.get())) + g_date_time_get_microsecond(parsed.get()) / 1e6;
  return Dates::fromUnixSeconds(unix);
}

Titles titles(std::string_view block, Titles from) {
  Titles summary = std::move(from);
  const auto lines = Lines::nonEmpty(block);
  // The working folder is taken from the whole block, before the per-line pass.
  noteWorkingFolder(lines, summary);
  LinkBlock links;
  for (std::string_view line : lines) noteLine(line, summary, links);
  // Links are resolved once per block, after every line has added its said texts and raw lines.
  noteLinks(links.said, links.raw, summary);
  return summary;
}

}  // namespace ClaudeTranscript

std::optional<std::string> autoTitle(const std::optional<ClaudeStatusFile>& status,
                                     const std::optional<std::string>& transcriptCustom,
                                     const std::optional<std::string>& transcriptAI,
                                     const std::optional<std::string>& transcriptPrompt) {
  // A status-file name wins only when the user or a hook set it. Otherwise the transcript's custom
  // title wins, then its AI title, then the prompt. If all are absent, there is no title.
  if (status && status->name && (status->nameSource == "user" || status->nameSource == "hook")) return status->name;
  if (transcriptCustom) return transcriptCustom;
  if (transcriptAI) return transcriptAI;
  return transcriptPrompt;
}

/*
 * Turns the JSON lines of a transcript into merge-request links, references, artifact links and
 * artifact titles kept in Titles. saidText extracts the texts a record says: prompts, assistant
 * text, Artifact URLs and published results. noteLinks scans those texts and the raw line and
 * files matches through mention(), which deduplicates by key and keeps the latest 20.
 * noteArtifactCalls must see a tool_use line before its result line, so that blockSaid and
 * noteArtifactTitle can find the call by id in artifactCalls. Text goes through Utf8::repaired
 * before any scanner call because LinkScanner needs valid UTF-8.
 */
#include "agent/TranscriptLinks.h"

#include "agent/LinkLabels.h"
#include "agent/LinkScanner.h"
#include "base/Paths.h"
#include "base/UnicodeText.h"
#include "base/Utf8.h"

#include <algorithm>

namespace ClaudeTranscript {

namespace {

/// The whole text of every match of `pattern` in valid UTF-8 `text`.
std::vector<std::string_view> found(LinkPattern pattern, std::string_view text) {
  switch (pattern) {
    case LinkPattern::mergeRequestLink:
      return LinkScanner::mergeRequestLinks(text);
    case LinkPattern::artifactLink:
      return LinkScanner::artifactLinks(text, artifactHost);
    case LinkPattern::mergeRequestRef: {
      std::vector<std::string_view> wholes;
      for (const auto& reference : LinkScanner::references(text)) wholes.push_back(reference.whole);
      return wholes;
    }
    case LinkPattern::toolResultTitle: {
      std::vector<std::string_view> wholes;
      for (const auto& title : LinkScanner::toolResultTitles(text)) wholes.push_back(title.whole);
      return wholes;
    }
  }
  // Reached only for a value outside the enumerators, since every case above returns.
  return {};
}

std::vector<std::string> texts(const std::vector<std::string_view>& views) {
  return std::vector<std::string>(views.begin(), views.end());
}

std::optional<std::string> firstArtifactLink(std::string_view text) {
  auto links = LinkScanner::artifactLinks(text, artifactHost);
  if (links.empty()) return std::nullopt;
  return std::string(links.front());
}

/// The line as a JSON object, absent when it is none.
std::optional<Json::Value> parseObject(std::string_view line) {
  Json::Value value = Json::parseOrDiscarded(line);
  if (!value.is_object()) return std::nullopt;
  return value;
}

/// "message" -> "content" when it is an array of objects; else nothing.
std::vector<const Json::Value*> contentBlocks(const Json::Value& record) {
  std::vector<const Json::Value*> blocks;
  const Json::Value* message = Json::member(record, "message");
  const Json::Value* content = message ? Json::member(*message, "content") : nullptr;
  if (content == nullptr || !content->is_array()) return blocks;
  for (const Json::Value& block : *content) {
    // One non-object element empties the whole list instead of being skipped.
    if (!block.is_object()) return {};
    blocks.push_back(&block);
  }
  return blocks;
}

/// A queued prompt counts unless it is markup (begins with "<").
std::optional<std::string> plainPrompt(const Json::Value& object, const char* key) {
  auto text = Json::stringMember(object, key);
  if (!text || text->starts_with("<")) return std::nullopt;
  return text;
}

/// What one content block of a "user" or "assistant" record says.
std::optional<std::string> blockSaid(const Json::Value& record, const Json::Value& block, bool assistant,
                                     const RecentMap<ArtifactCall>& calls) {
  auto type = Json::stringMember(block, "type");
  if (!type) return std::nullopt;
  // User text blocks are not taken here; typedPrompt handles a user's own words.
  if (*type == "text") return assistant ? Json::stringMember(block, "text") : std::nullopt;
  if (*type == "tool_use") {
    if (Json::stringMember(block, "name") != "Artifact") return std::nullopt;
    const Json::Value* input = Json::member(block, "input");
    return input ? Json::stringMember(*input, "url") : std::nullopt;
  }
  if (*type != "tool_result") return std::nullopt;
  auto id = Json::stringMember(block, "tool_use_id");
  const ArtifactCall* call = id ? calls.find(*id) : nullptr;
  // Only a result for a publishing Artifact call whose input had no url is read. That url comes
  // from toolUseResult if present, else from the first artifact link in the block's JSON. The
  // replace handler keeps invalid UTF-8 from throwing during the dump.
  if (call == nullptr || call->url || !call->publishes) return std::nullopt;
  if (const Json::Value* result = Json::member(record, "toolUseResult")) {
    if (auto url = Json::stringMember(*result, "url")) return url;
  }
  return firstArtifactLink(block.dump(-1, ' ', false, Json::Value::error_handler_t::replace));
}

/// A link or reference said at `position` (a byte offset in the said text).
struct Candidate {
  std::size_t position;
  std::vector<std::string> links;
};

std::vector<Candidate> candidates(std::string_view said, Titles& titles) {
  std::vector<Candidate> found;
  for (std::string_view link : LinkScanner::mergeRequestLinks(said))
    found.push_back({static_cast<std::size_t>(link.data() - said.data()), {std::string(link)}});
  for (const auto& match : LinkScanner::references(said)) {
    std::string number(match.number);
    // "group/project!12" becomes "project!12"; a bare "!12" becomes "12". These are the two forms
    // namedIn looks for.
    std::string ref = match.project ? std::string(*match.project) + "!" + number : number;
    // Every reference is recorded, even one naming no quoted link yet, so a link quoted later can
    // still be accepted in noteLinks.
    titles.mergeRequestRefs.add(ref);
    Candidate candidate{static_cast<std::size_t>(match.whole.data() - said.data()), {}};
    for (const auto& link : titles.quotedMergeRequests)
      if (isNamed(link, {ref})) candidate.links.push_back(link);
    found.push_back(std::move(candidate));
  }
  // Merges the link scan and the reference scan into the order the text says them.
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
  return found;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> matches(LinkPattern pattern, std::string_view text) {
  // The views point into `valid`, so texts() copies them before it goes out of scope.
  const std::string valid = Utf8::repaired(std::string(text));
  return texts(found(pattern, valid));
}

std::optional<std::string> typedPrompt(const Json::Value& record) {
  if (Json::isTrue(record, "isMeta") || Json::isTrue(record, "isCompactSummary")) return std::nullopt;
  const Json::Value* message = Json::member(record, "message");
  const Json::Value* content = message ? Json::member(*message, "content") : nullptr;
  if (content == nullptr) return std::nullopt;
  std::string text;
  if (content->is_string()) {
    text = content->get<std::string>();
  } else if (content->is_array()) {
    std::vector<std::string> pieces;
    for (const Json::Value& block : *content)
      if (Json::stringMember(block, "type") == "text")
        if (auto piece = Json::stringMember(block, "text")) pieces.push_back(*piece);
    text = joined(pieces, " ");
  } else {
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // For markup, only a command counts. For example,
  // "<command-name>/x</command-name><command-args>y</command-args>" gives "/x y"; without args,
  // the trailing blank is trimmed off.
  if (!text.starts_with("<")) return text;
  auto name = tag("command-name", text);
  if (!name) return std::nullopt;
  return UnicodeText::trimmed(*name + " " + tag("command-args", text).value_or(""));
}

std::optional<std::string> tag(std::string_view name, std::string_view text) {
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  auto begin = text.find(open);
  if (begin == std::string_view::npos) return std::nullopt;
  begin += open.size();
  // Takes the first opening tag and the first closing tag after it; nesting is not followed.
  auto end = text.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> saidText(std::string_view line, const RecentMap<ArtifactCall>& calls) {
  std::vector<std::string> said;
  auto record = parseObject(line);
  if (!record) return said;
  auto type = Json::stringMember(*record, "type");
  if (!type) return said;
  auto add = [&](std::optional<std::string> text) {
    if (text) said.push_back(std::move(*text));
  };
  if (*type == "pr-link") {
    add(Json::stringMember(*record, "prUrl"));
  } else if (*type == "frame-link") {
    add(Json::stringMember(*record, "frameUrl"));
  } else if (*type == "queue-operation") {
    add(plainPrompt(*record, "content"));
  } else if (*type == "attachment") {
    const Json::Value* attachment = Json::member(*record, "attachment");
    if (attachment && Json::stringMember(*attachment, "type") == "queued_command")
      add(plainPrompt(*attachment, "prompt"));
  } else if (*type == "user" || *type == "assistant") {
    auto blocks = contentBlocks(*record);
    // A user record holding any tool_result block is a tool's answer, not a typed prompt. Its
    // blocks go through blockSaid, which ignores user text blocks.
    bool toolResult = std::any_of(blocks.begin(), blocks.end(),
                                  [](const Json::Value* b) { return Json::stringMember(*b, "type") == "tool_result"; });
    if (*type == "user" && !toolResult) {
      add(typedPrompt(*record));
    } else {
      for (const Json::Value* block : blocks) add(blockSaid(*record, *block, *type == "assistant", calls));
    }
  }
  return said;
}

void mention(const std::vector<std::string>& links, std::vector<std::string>& list, const LinkKey& key) {
  // With no key, entries compare by their full text.
  auto keyOf = [&](const std::string& text) { return key ? key(text) : text; };
  for (const auto& link : links) {
    const std::string wanted = keyOf(link);
    std::optional<std::string> old;
    std::vector<std::string> kept;
    kept.reserve(list.size() + 1);
    // Every entry sharing the link's key is dropped; the first is held as `old` and the rest are
    // lost. The winner goes to the end, so the list runs oldest to newest.
    for (auto& entry : list) {
      if (keyOf(entry) != wanted) {
        kept.push_back(std::move(entry));
      } else if (!old) {
        old = std::move(entry);
      }
    }
    // The earlier text survives only when it has strictly fewer characters; on equal length the
    // new link replaces it.
    bool keepOld = old && UnicodeText::characterCount(link) < UnicodeText::characterCount(*old);
    kept.push_back(keepOld ? std::move(*old) : link);
    list = std::move(kept);
  }
  constexpr std::size_t maxLinks = 20;
  // Drops from the front, so the 20 most recently mentioned remain.
  if (list.size() > maxLinks) list.erase(list.begin(), list.end() - maxLinks);
}

namespace {

/// Whether `said` holds a reference that names `link`.
template <class References>
bool namedIn(std::string_view link, const References& said) {
  std::string number = Paths::lastComponent(link);
  auto marker = link.find("/-/");
  std::string project = marker == std::string_view::npos ? "" : Paths::lastComponent(link.substr(0, marker));
  // A link is named by the bare number or by project!number. Without "/-/" the project is empty,
  // so "!number" is checked.
  return said.contains(number) || said.contains(project + "!" + number);
}

}  // namespace

bool isNamed(std::string_view link, const std::set<std::string>& refs) { return namedIn(link, refs); }

bool isNamed(std::string_view link, const RecentSet& refs) { return namedIn(link, refs); }

void noteArtifactCalls(std::string_view line, Titles& titles) {
  auto record = parseObject(line);
  if (!record) return;
  for (const Json::Value* block : contentBlocks(*record)) {
    // Only Artifact tool_use blocks with an id are remembered; others are skipped.
    if (Json::stringMember(*block, "type") != "tool_use" || Json::stringMember(*block, "name") != "Artifact") continue;
    auto id = Json::stringMember(*block, "id");
    if (!id) continue;
    const Json::Value* input = Json::member(*block, "input");
    ArtifactCall call;
    call.url = input ? Json::stringMember(*input, "url") : std::nullopt;
    // A call with no action counts as publishing.
    call.publishes = (input ? Json::stringMember(*input, "action") : std::nullopt).value_or("publish") == "publish";
    titles.artifactCalls.put(*id, call);
  }
}

void noteArtifactTitle(std::string_view line, Titles& titles) {
  const std::string text = Utf8::repaired(std::string(line));
  // Only the first titled result on the line is used.
  const auto found = LinkScanner::toolResultTitles(text, 1);
  if (found.empty()) return;
  const ArtifactCall* call = titles.artifactCalls.find(found.front().toolUseId);
  if (call == nullptr) return;
  std::optional<std::string> link = call->url;
  // The call's own url wins; only a publishing call falls back to a link found in the line.
  if (!link && call->publishes) link = firstArtifactLink(text);
  if (!link) return;
  std::string title(found.front().title);
  // The title is still raw JSON string content; parsing it as a quoted string decodes escapes, and
  // if that fails the raw text is kept.
  Json::Value decoded = Json::parseOrDiscarded("\"" + title + "\"");
  if (decoded.is_string()) title = decoded.get<std::string>();
  titles.artifactTitles.put(artifactID(*link), UnicodeText::trimmed(title));
}

void notePublishedTitle(std::string_view line, Titles& titles) {
  auto record = parseObject(line);
  const Json::Value* result = record ? Json::member(*record, "toolUseResult") : nullptr;
  if (result == nullptr || !result->is_object() || !result->contains("artifact_id")) return;
  auto url = Json::stringMember(*result, "url");
  auto title = Json::stringMember(*result, "title");
  if (!url || !title) return;
  std::string trimmed = UnicodeText::trimmed(*title);
  // A title that trims to nothing is not stored.
  if (!trimmed.empty()) titles.artifactTitles.put(artifactID(*url), trimmed);
}

void noteLinks(const std::vector<std::string>& said, std::string_view raw, Titles& titles) {
  // Joining with line breaks keeps a link from running on into the next text.
  const std::string saidText = joined(said, "\n");
  if (!raw.empty()) {
    // In the raw line, links inside JSON strings carry escaped slashes. They are only recorded as
    // quoted here, and become merge requests once a reference names them.
    const std::string plain = LinkScanner::withPlainSlashes(Utf8::repaired(std::string(raw)));
    mention(texts(LinkScanner::mergeRequestLinks(plain)), titles.quotedMergeRequests);
  }

  // Runs after the quoted list is updated, so a reference can name a link quoted on the same line.
  auto found = candidates(saidText, titles);
  std::vector<std::string> accepted;
  // Quoted links named by any reference seen so far come first, unless already listed; then the
  // links said on this line, in the order said.
  for (const auto& link : titles.quotedMergeRequests) {
    bool known =
        std::find(titles.mergeRequests.begin(), titles.mergeRequests.end(), link) != titles.mergeRequests.end();
    if (!known && isNamed(link, titles.mergeRequestRefs)) accepted.push_back(link);
  }
  for (auto& candidate : found) accepted.insert(accepted.end(), candidate.links.begin(), candidate.links.end());
  mention(accepted, titles.mergeRequests);
  // Artifacts are keyed by artifactID, so different URL forms of one artifact count once.
  mention(texts(LinkScanner::artifactLinks(saidText, artifactHost)), titles.artifacts,
          [](const std::string& link) { return artifactID(link); });
}

}  // namespace ClaudeTranscript

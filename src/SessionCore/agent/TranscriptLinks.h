#pragma once
// Links and artifact titles in agent transcripts: which texts of a record
// the user or the agent said (so links that only pass through tool output are
// not taken for the conversation's own), typed prompts, which merge-request
// and artifact links are accepted and in what order, and the short labels of
// the link row. Pure functions over values, used by the transcript reader
// line by line and by the session store; safe on any thread (the compiled
// patterns are shared, immutable, and built once on first use).

#include "agent/LinkLabels.h"  // artifactID, the key artifact links are merged by
#include "agent/TranscriptTitles.h"
#include "base/Json.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ClaudeTranscript {

/// The web host that serves the artifacts the agent publishes. The artifact
/// link pattern and the reader's byte test for artifact lines both use it.
inline constexpr std::string_view artifactHost = "claude.ai";

enum class LinkPattern {
  /// https://host/group/project/-/merge_requests/12
  mergeRequestLink,
  /// group/project!12 or !12; group 1 the project, group 2 the number.
  mergeRequestRef,
  /// https://<artifactHost>/[code/]artifact/<id>[?sk=<key>]
  artifactLink,
  /// In a tool result: group 1 the tool-use id, group 2 a <title>.
  toolResultTitle,
};

/// Every non-overlapping match of `pattern` in `text`, left to right.
std::vector<std::string> matches(LinkPattern pattern, std::string_view text);

/// The prompt the user typed in a "user" record: its text, or for a slash
/// command "name args"; absent for meta records and records without text.
std::optional<std::string> typedPrompt(const Json::Value& record);

/// The text between the first <name> and the first </name> after it.
std::optional<std::string> tag(std::string_view name, std::string_view text);

/// The texts of one transcript line said in the conversation: typed and
/// queued prompts, the agent's text, artifact links its tool published, and
/// merge-request and frame link records.
std::vector<std::string> saidText(std::string_view line, const RecentMap<ArtifactCall>& calls);

using LinkKey = std::function<std::string(const std::string&)>;

/// Merges `links` into `list`: one entry per key, the mentioned one moved to
/// the end, the longer of two forms kept, 20 entries at most.
void mention(const std::vector<std::string>& links, std::vector<std::string>& list, const LinkKey& key = {});

/// Whether a reference in `refs` ("12" or "project!12") names `link`.
bool isNamed(std::string_view link, const std::set<std::string>& refs);
bool isNamed(std::string_view link, const RecentSet& refs);

void noteArtifactCalls(std::string_view line, Titles& titles);
void noteArtifactTitle(std::string_view line, Titles& titles);
void notePublishedTitle(std::string_view line, Titles& titles);

/// Accepts the links of one block of lines: `said` the said texts, `raw` the
/// lines that mention merge requests (tool output included).
void noteLinks(const std::vector<std::string>& said, std::string_view raw, Titles& titles);

}  // namespace ClaudeTranscript

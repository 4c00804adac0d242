// Test label: records
#include "agent/LinkLabels.h"
#include "records/PersistedState.h"
#include "records/StateFileEncoder.h"
#include "records/StateSnapshotter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace {

// The records below join numbers to this prefix, so each merge request link is this text plus a
// number.
const std::string mrLink = "https://gitlab.example.com/team/app/-/merge_requests/";
const std::string artifactLink = "https://claude.ai/public/artifacts/";

// Only the id and prompt vary; every other field is the same for every record built here.
SessionRecord record(const char* id, const std::string& prompt) {
  SessionRecord out(*Uuid::parse(id), "/work/app", "/work/app", "main", "Fix login", "0b6f9a3e", false,
                    SessionState::idle, Dates::fromReferenceSeconds(60), std::nullopt);
  out.lastPrompt = prompt;
  return out;
}

const char* const idA = "6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11";
const char* const idB = "00000000-0000-4000-8000-00000000000A";
const char* const idC = "0A0B0C0D-0E0F-4011-8213-141516171819";

// The raw inputs of a save, with caches that may hold entries no record names.
struct Stored {
  std::vector<Repo> repos;
  std::vector<SessionRecord> sessions;
  std::map<std::string, MergeRequestInfo> mergeRequestInfo;
  std::map<std::string, std::string> artifactTitles;
};

/// What the whole-state writer gives, the caches pruned to what some record
/// names: the text every encode must match byte for byte.
std::string wholeText(const Stored& stored) {
  // Only mergeRequests and artifacts are gathered. A link found only in removedMergeRequests is
  // therefore pruned from the info cache.
  std::set<std::string> links, artifactIds;
  for (const SessionRecord& r : stored.sessions) {
    if (r.mergeRequests) links.insert(r.mergeRequests->begin(), r.mergeRequests->end());
    if (r.artifacts) {
      for (const std::string& link : *r.artifacts) artifactIds.insert(artifactID(link));
    }
  }
  std::map<std::string, MergeRequestInfo> info;
  for (const auto& [link, value] : stored.mergeRequestInfo) {
    if (links.contains(link)) info.emplace(link, value);
  }
  std::map<std::string, std::string> titles;
  for (const auto& [key, value] : stored.artifactTitles) {
    if (artifactIds.contains(key)) titles.emplace(key, value);
  }
  return PersistedState::encoded(stored.repos, stored.sessions, info, titles);
}

/// Saves as the store makes them: a snapshot of the state, encoded.
struct Saves {
  // The snapshotter and encoder live across calls so each encode can reuse the last one's work;
  // last is kept so tests can compare snapshot pointers.
  StateSnapshotter snapshots;
  StateFileEncoder encoder{artifactID};
  StateSnapshot last;

  StateFileText encode(const Stored& stored) {
    // take gets the unpruned caches, yet the output must match wholeText, so pruning has to happen
    // somewhere inside take or encode.
    last = snapshots.take(stored.repos, stored.sessions, stored.mergeRequestInfo, stored.artifactTitles);
    return encoder.encode(last);
  }
};

/// A state of three records naming links and artifacts, with texts the
/// writer escapes or replaces, and cache entries no record names.
Stored richState() {
  Stored stored;
  // Non-ASCII text and embedded quotes in repo names have to be written exactly as the whole-state
  // writer writes them.
  stored.repos = {{"/work/app", "app", 3}, {"/work/ünï", "ünï \"q\"", 0}};
  SessionRecord a = record(idA, "make it pass / then\nship it\ttoday");
  a.mergeRequests = std::vector<std::string>{mrLink + "1", mrLink + "2"};
  a.removedMergeRequests = std::vector<std::string>{mrLink + "9"};
  a.artifacts = std::vector<std::string>{artifactLink + "first-id?x=1", artifactLink + "second-id"};
  // Raw byte strings that the incremental path must write the same way the whole-state writer
  // does.
  a.drafts = std::vector<std::string>{"draft \xff\xfe bytes", "\xe2\x82"};
  DiffLine line{DiffLine::Kind::added, std::nullopt, 12, "  return a / b;"};
  a.reviewComments =
      std::vector<ReviewComment>{{*Uuid::parse(idC), "src/math.cpp", {line}, "divide by zero?", std::nullopt}};
  // A fractional timestamp checks that numbers are formatted the same on both paths.
  a.ignoredStatusAt = 1765540800123.5;
  SessionRecord b = record(idB, "");
  b.terminal = true;
  // "sessions" is a link that, by its cache entry's title, names a section; the encoder must still
  // treat it as a plain cache key.
  b.mergeRequests = std::vector<std::string>{mrLink + "2", "sessions"};
  SessionRecord c = record(idC, "emoji 🎉 and \u2028 separators");
  // An empty artifact list, as distinct from the absent lists of a and b.
  c.artifacts = std::vector<std::string>{};
  c.group = "Review";
  stored.sessions = {a, b, c};
  // mrLink+9 is named only as removed and mrLink+77 by nobody, so both are pruned at first; the
  // twin step later names 77, and it must then appear.
  stored.mergeRequestInfo = {
      {mrLink + "1", {MergeRequestInfo::State::merged, "Fix login", false, Dates::fromReferenceSeconds(60.5)}},
      {mrLink + "2", {MergeRequestInfo::State::opened, "", std::nullopt, std::nullopt}},
      {mrLink + "9", {MergeRequestInfo::State::closed, "removed: not kept", std::nullopt, std::nullopt}},
      {"sessions", {MergeRequestInfo::State::opened, "a key that names a section", std::nullopt, std::nullopt}},
      {mrLink + "77", {MergeRequestInfo::State::opened, "named by nobody", std::nullopt, std::nullopt}},
  };
  // gone-id matches no record's artifact, so it is pruned.
  stored.artifactTitles = {{"first-id", "First / title"}, {"second-id", "Second"}, {"gone-id", "Gone"}};
  return stored;
}

// Steps change one Stored in turn and share one Saves, so each encode starts from whatever the
// previous encode left behind.
TEST(StateFileEncoder, EveryStepOfChangesGivesTheWholeStateWritersBytes) {
  using Change = void (*)(Stored&);
  struct Step {
    const char* what;
    Change change;
  };
  const Step steps[] = {
      {"nothing stored", [](Stored&) {}},
      {"three records and their caches", [](Stored& s) { s = richState(); }},
      {"the same state again", [](Stored&) {}},
      {"one record's prompt changed", [](Stored& s) { s.sessions[1].lastPrompt = "changed"; }},
      {"a cached state changed", [](Stored& s) { s.mergeRequestInfo[mrLink + "2"].title = "Now titled"; }},
      {"a title changed", [](Stored& s) { s.artifactTitles["second-id"] = "Second, renamed"; }},
      {"records reordered", [](Stored& s) { std::swap(s.sessions[0], s.sessions[2]); }},
      {"a record removed: its links go from the caches", [](Stored& s) { s.sessions.erase(s.sessions.begin() + 2); }},
      {"the same id twice with different contents",
       [](Stored& s) {
         // The twin keeps the id of sessions[0] but has other contents, so the encoder must not
         // treat two records with one id as the same part.
         SessionRecord twin = s.sessions[0];
         twin.lastPrompt = "the twin";
         twin.mergeRequests = std::vector<std::string>{mrLink + "77"};
         s.sessions.push_back(twin);
       }},
      {"the twins swapped", [](Stored& s) { std::swap(s.sessions[0], s.sessions[2]); }},
      {"a link dropped from a record", [](Stored& s) { s.sessions[1].mergeRequests->pop_back(); }},
      {"a record added", [](Stored& s) { s.sessions.push_back(record(idA, "added last")); }},
      {"a project added",
       [](Stored& s) {
         s.repos.push_back({"/work/b", "b", 1});
       }},
      {"every record removed", [](Stored& s) { s.sessions.clear(); }},
      {"all back", [](Stored& s) { s = richState(); }},
  };
  Saves saves;
  Stored stored;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(stored);
    const StateFileText text = saves.encode(stored);
    EXPECT_EQ(text.joined(), wholeText(stored));
    // size() must equal the joined length, so the total kept alongside the parts stays in step
    // with them.
    EXPECT_EQ(text.size(), text.joined().size());
  }
}

TEST(StateFileEncoder, OnlyChangedPartsAreEncodedAgain) {
  Saves saves;
  Stored stored = richState();
  const StateFileText before = saves.encode(stored);
  // A copy of the first snapshot, kept so its record pointers can be compared after the second
  // encode.
  const StateSnapshot first = saves.last;
  stored.sessions[1].lastPrompt = "changed";
  const StateFileText after = saves.encode(stored);
  ASSERT_EQ(after.parts.size(), before.parts.size());

  // Only the changed record was copied again.
  for (std::size_t i = 0; i < stored.sessions.size(); ++i) {
    // Pointer equality: only record 1 is copied again; the others keep their first snapshot
    // copies.
    EXPECT_EQ(saves.last.sessions[i] == first.sessions[i], i != 1) << i;
    EXPECT_EQ(*saves.last.sessions[i], stored.sessions[i]);
  }
  EXPECT_EQ(saves.last.mergeRequestInfo, first.mergeRequestInfo);
  EXPECT_EQ(saves.last.artifactTitles, first.artifactTitles);
  EXPECT_EQ(saves.last.repos, first.repos);

  // The changed record's part is new; every other record's part and every
  // cache entry's part is the very text of the last encode.
  const std::string changedId = stored.sessions[1].id.upper();
  std::size_t records = 0, cacheEntries = 0;
  for (std::size_t i = 0; i < after.parts.size(); ++i) {
    const std::string& part = *after.parts[i];
    // Parts are told apart by their opening text: a record part starts with an indented brace
    // followed by a key on the next line, and a cache entry starts with an indented quoted key.
    const bool isRecord = part.starts_with("    {\n      \"");
    const bool isCacheEntry = part.starts_with("    \"") && !isRecord;
    if (!isRecord && !isCacheEntry) continue;
    SCOPED_TRACE(part);
    if (isRecord) ++records;
    if (isCacheEntry) ++cacheEntries;
    const bool changed = isRecord && part.find(changedId) != std::string::npos;
    // Unchanged parts must be the same pointer and the same text; the changed record's part
    // differs in both.
    EXPECT_EQ(after.parts[i] == before.parts[i], !changed);
    EXPECT_EQ(part == *before.parts[i], !changed);
  }
  EXPECT_EQ(records, 3u);
  // Five cache entries: mrLink+9, mrLink+77 and gone-id are pruned, leaving three links and two
  // titles.
  EXPECT_EQ(cacheEntries, 3u + 2u);  // links 1, 2 and "sessions"; two titles
}

// A NaN cannot be written, so encode throws domain_error partway through a pass.
TEST(StateFileEncoder, ANumberThatCannotBeWrittenThrowsAndLeavesTheEncoderSound) {
  Saves saves;
  Stored stored = richState();
  saves.encode(stored);
  // The pass gets as far as a changed record, then fails on the last one.
  Stored broken = stored;
  // Removing the first record shifts the others up: b moves to index 0 and now names mrLink+77,
  // and c, now last, gets the NaN.
  broken.sessions.erase(broken.sessions.begin());
  broken.sessions[0].mergeRequests = std::vector<std::string>{mrLink + "77"};
  broken.sessions[1].ignoredStatusAt = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(saves.encode(broken), std::domain_error);

  // The failed pass left no trace: the caches are pruned as before.
  EXPECT_EQ(saves.encode(stored).joined(), wholeText(stored));
  // A later removal must still prune the caches correctly, so the encoder keeps working after the
  // throw.
  stored.sessions.erase(stored.sessions.begin());
  EXPECT_EQ(saves.encode(stored).joined(), wholeText(stored));
}

}  // namespace

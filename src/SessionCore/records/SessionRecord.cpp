/*
 * Implements a session record's display title, its two merge-request link lists, the pick of idle
 * sessions to disconnect, and its JSON codec. The link helpers compare by Utf8::composed form.
 * eraseLink drops every canonically equal spelling, appendLink moves a link already listed to the
 * end instead of adding a second copy, and keepNewest trims from the front. addMergeRequests
 * filters new links against removedMergeRequests. removeMergeRequest and
 * restoreRemovedMergeRequests move links between the two lists. On read, the codec cuts three
 * texts to their TextLimits lengths.
 */
#include "records/SessionRecord.h"

#include "base/TextLimits.h"
#include "base/UnicodeText.h"
#include "base/Utf8.h"

#include <algorithm>
#include <unordered_set>

namespace {

using Links = std::vector<std::string>;

void eraseLink(Links& links, const std::string& key) {
  // Callers pass `key` already composed. Each entry is composed here, so an entry stored in
  // decomposed form still matches and is removed.
  std::erase_if(links, [&](const std::string& entry) { return Utf8::composed(entry) == key; });
}

// Puts `link` at the end of `links`, once.
void appendLink(Links& links, const std::string& link) {
  // Erasing before pushing moves a listed link to the end: [a, b] plus a gives [b, a]. The stored
  // spelling is the new one as given, not its composed form.
  eraseLink(links, Utf8::composed(link));
  links.push_back(link);
}

void keepNewest(Links& links) {
  // Oldest entries sit at the front, so those go. With 23 links and a limit of 20, the first 3 are
  // erased. The guard keeps end() minus 20 from running before begin() on a shorter list.
  if (links.size() > SessionRecord::maxMergeRequests)
    links.erase(links.begin(), links.end() - SessionRecord::maxMergeRequests);
}

}  // namespace

SessionRecord::SessionRecord(Uuid id, std::string cwd, std::string repoRoot, std::string worktreeLabel,
                             std::optional<std::string> name, std::string claudeSessionId, bool muted,
                             SessionState state, std::optional<Date> lastActivity, std::optional<bool> terminal)
    : id(id),
      cwd(std::move(cwd)),
      repoRoot(std::move(repoRoot)),
      worktreeLabel(std::move(worktreeLabel)),
      name(std::move(name)),
      claudeSessionId(std::move(claudeSessionId)),
      muted(muted),
      state(state),
      lastActivity(lastActivity),
      terminal(terminal) {}

std::string SessionRecord::title() const {
  // An empty customName still wins and gives an empty title.
  if (customName) return *customName;
  if (name) return *name;
  return isTerminal() ? "Terminal" : "New session";
}

void SessionRecord::addMergeRequests(const std::vector<std::string>& links, bool replacing) {
  // Removed links are held composed, so a new link in any canonically equal spelling is filtered
  // out too.
  std::unordered_set<std::string> removed;
  for (const std::string& link : removedMergeRequests.value_or(Links{})) removed.insert(Utf8::composed(link));
  Links fresh;
  std::copy_if(links.begin(), links.end(), std::back_inserter(fresh),
               [&](const std::string& link) { return !removed.contains(Utf8::composed(link)); });
  // When replacing, the filtered links become the list as they are: not deduplicated, not trimmed,
  // and an empty result leaves a present but empty list.
  if (replacing) {
    mergeRequests = std::move(fresh);
    return;
  }
  // With nothing new, mergeRequests is left untouched, so an absent list stays absent.
  if (fresh.empty()) return;
  Links list = mergeRequests.value_or(Links{});
  // Fresh links go to the end in input order, each moved if already present: [a, b, c] with fresh
  // [b, d] gives [a, c, b, d].
  for (const std::string& link : fresh) appendLink(list, link);
  keepNewest(list);
  mergeRequests = std::move(list);
}

void SessionRecord::removeMergeRequest(const std::string& link) {
  if (mergeRequests) eraseLink(*mergeRequests, Utf8::composed(link));
  // The link joins the removed list once, at its end, even if mergeRequests did not hold it. The
  // removed list is not trimmed.
  Links removed = removedMergeRequests.value_or(Links{});
  appendLink(removed, link);
  removedMergeRequests = std::move(removed);
}

void SessionRecord::restoreRemovedMergeRequests() {
  Links list = mergeRequests.value_or(Links{});
  // Restored links follow the current ones in removal order, and any already listed is moved to
  // the end. The trim that follows drops the oldest current links first.
  for (const std::string& link : removedMergeRequests.value_or(Links{})) appendLink(list, link);
  keepNewest(list);
  mergeRequests = std::move(list);
  // reset leaves the removed list absent rather than empty.
  removedMergeRequests.reset();
}

std::set<Uuid> idleToDisconnect(const std::vector<SessionRecord>& records, double afterSeconds,
                                std::optional<Uuid> shown, Date now) {
  std::set<Uuid> out;
  for (const SessionRecord& record : records) {
    // `shown` is optional, so an absent one equals no id and excludes nothing.
    if (record.state != SessionState::idle || record.isTerminal() || record.id == shown) continue;
    // A record without lastActivity is never picked.
    if (!record.lastActivity) continue;
    // A NaN on either side compares false and picks nothing.
    if ((now - *record.lastActivity).count() >= afterSeconds) out.insert(record.id);
  }
  return out;
}

namespace {

/// A text the app writes only up to `limit` characters, cut there when a
/// file holds more: the store compares and saves every record it holds.
std::optional<std::string> cut(std::optional<std::string> text, std::size_t limit) {
  if (text) *text = UnicodeText::prefix(*text, limit);
  return text;
}

}  // namespace

SessionRecord Json::Codec<SessionRecord>::read(const Value& value) {
  ObjectReader object(value);
  // The constructor's fields are read first, in its order, and the rest are assigned afterwards.
  // Of the texts, only name, lastPrompt and endNotice are cut. customName and the lists are kept
  // as stored.
  SessionRecord record(object.required<Uuid>("id"), object.required<std::string>("cwd"),
                       object.required<std::string>("repoRoot"), object.required<std::string>("worktreeLabel"),
                       cut(object.optional<std::string>("name"), TextLimits::titleCharacters),
                       object.required<std::string>("claudeSessionId"), object.required<bool>("muted"),
                       object.required<SessionState>("state"), object.optional<Date>("lastActivity"),
                       object.optional<bool>("terminal"));
  record.customName = object.optional<std::string>("customName");
  record.flagged = object.optional<bool>("flagged");
  record.lastPrompt = cut(object.optional<std::string>("lastPrompt"), TextLimits::lastPromptCharacters);
  record.mergeRequests = object.optional<std::vector<std::string>>("mergeRequests");
  record.removedMergeRequests = object.optional<std::vector<std::string>>("removedMergeRequests");
  record.artifacts = object.optional<std::vector<std::string>>("artifacts");
  record.linkRule = object.optional<std::int64_t>("linkRule");
  record.done = object.optional<bool>("done");
  record.drafts = object.optional<std::vector<std::string>>("drafts");
  record.reviewComments = object.optional<std::vector<ReviewComment>>("reviewComments");
  record.archived = object.optional<bool>("archived");
  record.group = object.optional<std::string>("group");
  record.ignoredStatusAt = object.optional<double>("ignoredStatusAt");
  record.endNotice = cut(object.optional<std::string>("endNotice"), TextLimits::endNoticeCharacters);
  return record;
}

Json::Value Json::Codec<SessionRecord>::write(const SessionRecord& record) {
  // Every field is written, in this order, and nothing is cut on write. A record read back can
  // therefore differ from its file text only where read cut it.
  return ObjectWriter()
      .set("id", record.id)
      .set("cwd", record.cwd)
      .set("repoRoot", record.repoRoot)
      .set("worktreeLabel", record.worktreeLabel)
      .set("name", record.name)
      .set("claudeSessionId", record.claudeSessionId)
      .set("muted", record.muted)
      .set("state", record.state)
      .set("lastActivity", record.lastActivity)
      .set("terminal", record.terminal)
      .set("customName", record.customName)
      .set("flagged", record.flagged)
      .set("lastPrompt", record.lastPrompt)
      .set("mergeRequests", record.mergeRequests)
      .set("removedMergeRequests", record.removedMergeRequests)
      .set("artifacts", record.artifacts)
      .set("linkRule", record.linkRule)
      .set("done", record.done)
      .set("drafts", record.drafts)
      .set("reviewComments", record.reviewComments)
      .set("archived", record.archived)
      .set("group", record.group)
      .set("ignoredStatusAt", record.ignoredStatusAt)
      .set("endNotice", record.endNotice)
      .take();
}

/*
 * Builds the state file text as shared string parts: an object with the sections artifactTitles,
 * mergeRequestInfo, repos and sessions, in that order. Each encode raises pass_. recordText then
 * reuses the cached text of a record copy it has seen, or encodes the copy and counts the
 * merge-request links and artifact keys it names. dropUnusedRecords removes entries not touched in
 * this pass and uncounts their keys. memberTexts writes cache members only for keys still counted,
 * encodes a member again only when its value changed, and prunes the rest.
 */
#include "records/StateFileEncoder.h"

#include "base/Json.h"

#include <string_view>

namespace {

/// `text` with `spaces` more blanks before each of its lines. The writer
/// escapes line breaks inside strings, so every raw one ends a line.
std::string indented(std::string_view text, std::size_t spaces) {
  // Example: "a\nb" with 2 spaces gives "  a\n  b".
  const std::string indent(spaces, ' ');
  std::string out;
  out.reserve(text.size() + text.size() / 16 + spaces);
  out += indent;
  std::size_t from = 0;
  for (std::size_t lineEnd = text.find('\n'); lineEnd != std::string_view::npos; lineEnd = text.find('\n', from)) {
    out.append(text, from, lineEnd + 1 - from);
    out += indent;
    from = lineEnd + 1;
  }
  out.append(text, from);
  return out;
}

/// `"key": value` as a member of an object at the file's top level, as the
/// pretty writer lays it out: its first line indented two blanks.
std::string topMember(const std::string& key, Json::Value value) {
  // Writing the member inside a one-member object gives it the same escaping and nesting as the
  // pretty writer would.
  Json::Value holder = Json::Value::object();
  holder[key] = std::move(value);
  const std::string text = Json::write(holder, Json::Layout::pretty);
  // "{\n" + member + "\n}"
  return text.substr(2, text.size() - 4);
}

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

const std::shared_ptr<const std::string>& itemSeparator() {
  // One separator part is reused for every item, so separators cost no allocation.
  static const auto separator = shared(",\n");
  return separator;
}

/// `  "name": {…}` or `[…]` with `items` as its members or elements.
void appendSection(StateFileText& out, const std::string& name,
                   const std::vector<std::shared_ptr<const std::string>>& items, char open, char close,
                   std::string_view after) {
  const std::string head = "  \"" + name + "\": " + open;
  // An empty section stays on one line, e.g. `  "sessions": []` followed by `after`.
  if (items.empty()) {
    out.parts.push_back(shared(head + close + std::string(after)));
    return;
  }
  // Items carry their own indent: records 4 blanks, members 2 more than topMember's 2.
  out.parts.push_back(shared(head + "\n"));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.parts.push_back(itemSeparator());
    out.parts.push_back(items[i]);
  }
  out.parts.push_back(shared("\n  " + std::string(1, close) + std::string(after)));
}

}  // namespace

std::size_t StateFileText::size() const {
  std::size_t total = 0;
  for (const auto& part : parts) total += part->size();
  return total;
}

std::string StateFileText::joined() const {
  std::string out;
  out.reserve(size());
  for (const auto& part : parts) out += *part;
  return out;
}

StateFileEncoder::StateFileEncoder(std::function<std::string(const std::string&)> artifactKey)
    : artifactKey_(std::move(artifactKey)) {}

StateFileText StateFileEncoder::encode(const StateSnapshot& snapshot) {
  // Raised first, so every entry touched in this encode carries the new number.
  ++pass_;
  std::vector<Text> recordTexts;
  recordTexts.reserve(snapshot.sessions.size());
  // Records are all looked up before pruning, so an entry reused in this pass survives. Pruning
  // first would drop every entry and encode it again.
  for (const auto& record : snapshot.sessions) recordTexts.push_back(recordText(record));
  dropUnusedRecords();

  StateFileText out;
  out.parts.reserve(2 * (recordTexts.size() + mergeRequestUses_.size() + artifactUses_.size()) + 8);
  out.parts.push_back(shared("{\n"));
  // memberTexts walks a std::map, so members come out in key order.
  appendSection(out, "artifactTitles", memberTexts(*snapshot.artifactTitles, artifactUses_, titleTexts_), '{', '}',
                ",\n");
  appendSection(out, "mergeRequestInfo", memberTexts(*snapshot.mergeRequestInfo, mergeRequestUses_, mergeRequestTexts_),
                '{', '}', ",\n");
  // Repos are encoded again on every save, without a cache.
  out.parts.push_back(shared(topMember("repos", Json::toValue(*snapshot.repos)) + ",\n"));
  appendSection(out, "sessions", recordTexts, '[', ']', "\n}\n");
  return out;
}

StateFileEncoder::Text StateFileEncoder::recordText(const std::shared_ptr<const SessionRecord>& record) {
  // Keyed by address. The entry holds the shared_ptr, so no other record can reuse that address
  // while the entry lives.
  if (auto found = records_.find(record.get()); found != records_.end()) {
    found->second.pass = pass_;
    return found->second.text;
  }
  // Encoded before anything is kept: a record that cannot be written leaves
  // the entries as they were.
  RecordEntry entry{
      record, shared(indented(Json::write(Json::toValue(*record), Json::Layout::pretty), 4)), {}, {}, pass_};
  if (record->mergeRequests) entry.mergeRequests = *record->mergeRequests;
  if (record->artifacts) {
    // Artifact links are counted by their title key, which artifactKey_ derives.
    for (const std::string& link : *record->artifacts) entry.artifactKeys.push_back(artifactKey_(link));
  }
  count(entry);
  // The entry is kept only after encoding and counting succeed.
  return records_.emplace(record.get(), std::move(entry)).first->second.text;
}

void StateFileEncoder::count(const RecordEntry& entry) {
  for (const std::string& link : entry.mergeRequests) ++mergeRequestUses_[link];
  for (const std::string& key : entry.artifactKeys) ++artifactUses_[key];
}

void StateFileEncoder::uncount(const RecordEntry& entry) {
  auto drop = [](Uses& uses, const std::string& key) {
    auto found = uses.find(key);
    // A missing key is ignored. A count that falls to zero is erased, so `contains` in memberTexts
    // sees only keys some current record names.
    if (found != uses.end() && --found->second == 0) uses.erase(found);
  };
  for (const std::string& link : entry.mergeRequests) drop(mergeRequestUses_, link);
  for (const std::string& key : entry.artifactKeys) drop(artifactUses_, key);
}

void StateFileEncoder::dropUnusedRecords() {
  for (auto entry = records_.begin(); entry != records_.end();) {
    // An entry not touched in this pass belongs to a copy absent from the snapshot.
    if (entry->second.pass == pass_) {
      ++entry;
      continue;
    }
    uncount(entry->second);
    entry = records_.erase(entry);
  }
}

template <class Value>
std::vector<StateFileEncoder::Text> StateFileEncoder::memberTexts(const std::map<std::string, Value>& values,
                                                                  const Uses& uses, MemberTexts<Value>& cache) {
  std::vector<Text> texts;
  texts.reserve(uses.size());
  for (const auto& [key, value] : values) {
    // Keys no current record names are left out of the file.
    if (!uses.contains(key)) continue;
    auto found = cache.find(key);
    // Compared by value: an equal value keeps its cached text, and a changed one is encoded again
    // under the same key.
    if (found == cache.end() || !(found->second.value == value)) {
      Text text = shared(indented(topMember(key, Json::toValue(value)), 2));
      found = cache.insert_or_assign(key, MemberEntry<Value>{value, std::move(text), pass_}).first;
    }
    found->second.pass = pass_;
    texts.push_back(found->second.text);
  }
  // Drops cache entries not written in this pass, whether their key left `values` or lost its last
  // use.
  std::erase_if(cache, [this](const auto& entry) { return entry.second.pass != pass_; });
  return texts;
}

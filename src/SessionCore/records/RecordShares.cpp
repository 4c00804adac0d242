#include "records/RecordShares.h"

#include <unordered_map>

namespace {

/// Notes kept for a reader that has not asked for a while; one further
/// behind compares every record.
constexpr std::size_t maxNotes = 256;

}  // namespace

void RecordShares::note(std::uint64_t generation, std::vector<Uuid> ids) {
  if (generation_ && generation <= *generation_) return;
  notes_.insert_or_assign(generation, std::move(ids));
  while (notes_.size() > maxNotes) notes_.erase(notes_.begin());
}

void RecordShares::seed(std::uint64_t generation, std::vector<Shared> copies) {
  copies_ = std::move(copies);
  // As if the copies were the list before `generation`, and the store at
  // `generation` only appended to them.
  generation_ = generation - 1;
  std::erase_if(notes_, [&](const auto& entry) { return entry.first <= *generation_; });
  notes_.insert_or_assign(generation, std::vector<Uuid>{});
}

const std::vector<RecordShares::Shared>& RecordShares::of(const std::vector<SessionRecord>& records,
                                                          std::uint64_t generation) {
  if (generation_ == generation && copies_.size() == records.size()) return copies_;
  if (!followNotes(records, generation)) compareAll(records);
  generation_ = generation;
  std::erase_if(notes_, [&](const auto& entry) { return entry.first <= generation; });
  return copies_;
}

bool RecordShares::followNotes(const std::vector<SessionRecord>& records, std::uint64_t generation) {
  if (!generation_ || generation < *generation_ || generation - *generation_ > notes_.size()) return false;
  std::set<Uuid> changed;
  for (std::uint64_t step = *generation_ + 1; step <= generation; ++step) {
    auto found = notes_.find(step);
    if (found == notes_.end()) return false;
    changed.insert(found->second.begin(), found->second.end());
  }
  // Kept records stay where they were: a record moved or dropped from the
  // middle means a store that was not noted.
  const std::size_t kept = std::min(copies_.size(), records.size());
  for (std::size_t index = 0; index < kept; ++index) {
    if (copies_[index]->id != records[index].id) return false;
  }
  if (!changed.empty()) {
    for (std::size_t index = 0; index < kept; ++index) {
      if (changed.contains(records[index].id)) copies_[index] = current(copies_[index], records[index]);
    }
  }
  copies_.resize(kept);
  for (std::size_t index = kept; index < records.size(); ++index) copies_.push_back(copyOf(records[index]));
  return true;
}

void RecordShares::compareAll(const std::vector<SessionRecord>& records) {
  // A kept copy is matched by id and by the how-manieth record with that id
  // it is (a damaged file may hold an id twice).
  std::unordered_map<Uuid, std::vector<Shared>> byId;
  for (Shared& copy : copies_) byId[copy->id].push_back(std::move(copy));
  std::unordered_map<Uuid, std::size_t> taken;
  std::vector<Shared> next;
  next.reserve(records.size());
  for (const SessionRecord& record : records) {
    auto found = byId.find(record.id);
    const std::size_t occurrence = taken[record.id]++;
    if (found != byId.end() && occurrence < found->second.size()) {
      next.push_back(current(found->second[occurrence], record));
    } else {
      next.push_back(copyOf(record));
    }
  }
  copies_ = std::move(next);
}

RecordShares::Shared RecordShares::copyOf(const SessionRecord& record) {
  ++copied_;
  return std::make_shared<const SessionRecord>(record);
}

RecordShares::Shared RecordShares::current(const Shared& kept, const SessionRecord& record) {
  ++compared_;
  return *kept == record ? kept : copyOf(record);
}

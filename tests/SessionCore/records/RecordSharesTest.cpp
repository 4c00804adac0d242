// Test label: records
// Shared copies of a changing list of records: what a store into the list
// costs (records copied, records compared) with and without a note of what
// it changed, and that the copies always read as the list does.
#include "records/RecordShares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Each record gets a fresh random id, so two records built from the same name still differ in id;
// only the path and name come from the argument.
SessionRecord named(const std::string& name) {
  return SessionRecord(Uuid::random(), "/p/" + name, "/p", "main", name, "agent", false, SessionState::idle,
                       std::nullopt, std::nullopt);
}

// Gives count records named s0 to s(count-1), each with its own random id, so every case starts
// from ten distinct ids.
std::vector<SessionRecord> someRecords(int count) {
  std::vector<SessionRecord> records;
  for (int index = 0; index < count; ++index) records.push_back(named("s" + std::to_string(index)));
  return records;
}

/// The copies' records, as values.
std::vector<SessionRecord> values(const std::vector<RecordShares::Shared>& copies) {
  // Dereferences each shared copy so the list is compared by contents; whether a copy was reused
  // is checked separately, by pointer.
  std::vector<SessionRecord> out;
  for (const RecordShares::Shared& copy : copies) out.push_back(*copy);
  return out;
}

}  // namespace

// Each case starts from ten fresh records at generation 1, makes one store, moves to generation 2,
// notes it or not, then checks the counter deltas of the second of() call and how many earlier
// copies it reused.
TEST(RecordShares, AStoreCostsWhatItChangedWhenNotedAndACompareOfEachRecordWhenNot) {
  struct Case {
    const char* what;
    /// Changes the list and returns the note's ids, or none for no note.
    std::function<std::optional<std::vector<Uuid>>(std::vector<SessionRecord>&)> store;
    // Records the second of() call turns into new shared copies.
    std::uint64_t copied;
    // Records the second of() call compares with their earlier copies.
    std::uint64_t compared;
    /// Copies kept from before the store (the same pointer at the same id).
    std::size_t kept;
  };
  // First two cases: the same one-record change costs one compare when noted but ten when not, and
  // in both only record 3 is copied again, so nine pointers are kept.
  const std::vector<Case> cases = {
      {"one record changed, noted",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         // Changes contents only; the id and position stay the same.
         records[3].lastPrompt = "changed";
         return std::vector<Uuid>{records[3].id};
       },
       1, 1, 9},
      {"one record changed, not noted",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         records[3].lastPrompt = "changed";
         return std::nullopt;
       },
       1, 10, 9},
      {"noted but left as it was",
       [](auto& records) -> std::optional<std::vector<Uuid>> { return std::vector<Uuid>{records[5].id}; }, 0, 1, 10},
      {"a record appended, noted with no ids",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         // An empty note still says no existing record changed, so nothing is compared; only the
         // appended record is copied.
         records.push_back(named("new"));
         return std::vector<Uuid>{};
       },
       1, 0, 10},
      {"the last record dropped, noted with no ids",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         // Dropping the tail costs nothing: the nine left keep their copies.
         records.pop_back();
         return std::vector<Uuid>{};
       },
       0, 0, 9},
      {"a record dropped from the middle, noted as if in place: compared instead",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         // Every record after index 4 moves up one place. The expected counts are nine compares
         // and no copies, with all nine earlier copies kept in their new places.
         records.erase(records.begin() + 4);
         return std::vector<Uuid>{};
       },
       0, 9, 9},
      {"two records swapped, not noted",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         // Not noted, so all ten are compared; the counts show no copies and all ten kept, so
         // copies follow the record, not the position.
         std::swap(records[0], records[1]);
         return std::nullopt;
       },
       0, 10, 10},
      {"a record's id written twice, not noted",
       [](auto& records) -> std::optional<std::vector<Uuid>> {
         // The list now holds eleven records, two with record 2's id; the expected counts are ten
         // compares and one new copy, with the ten earlier pointers all still used.
         records.push_back(records[2]);
         return std::nullopt;
       },
       1, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SessionRecord> records = someRecords(10);
    RecordShares shares;
    std::uint64_t generation = 1;
    // Declared as a value, so this vector keeps the generation-1 pointers after the second of()
    // call; that first call copies all ten records.
    const std::vector<RecordShares::Shared> before = shares.of(records, generation);
    ASSERT_EQ(values(before), records);
    // The counters add up over the object's life, so each case checks differences from here.
    const std::uint64_t copiedBefore = shares.copied(), comparedBefore = shares.compared();

    const std::optional<std::vector<Uuid>> note = c.store(records);
    // Every store gets its own generation, and a note names the generation whose store it
    // describes.
    ++generation;
    if (note) shares.note(generation, *note);
    const std::vector<RecordShares::Shared>& after = shares.of(records, generation);

    EXPECT_EQ(values(after), records);
    EXPECT_EQ(shares.copied() - copiedBefore, c.copied);
    EXPECT_EQ(shares.compared() - comparedBefore, c.compared);
    std::size_t kept = 0;
    for (const RecordShares::Shared& copy : after) {
      // A copy counts as kept when its pointer appears among the generation-1 copies, which means
      // it was reused rather than built again.
      kept += std::count(before.begin(), before.end(), copy) > 0 ? 1 : 0;
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(RecordShares, NotesOfSeveralStoresAddUpAndAMissingOneMeansACompare) {
  std::vector<SessionRecord> records = someRecords(6);
  RecordShares shares;
  // Generation 1 copies all six records, and these copies are what the notes are measured against.
  shares.of(records, 1);
  records[1].muted = true;
  shares.note(2, {records[1].id});
  records[4].muted = true;
  shares.note(3, {records[4].id});
  EXPECT_EQ(values(shares.of(records, 3)), records);
  // Worked: the notes for generations 2 and 3 each name one record, so of() at 3 compares those
  // two and copies them on top of the first six.
  EXPECT_EQ(shares.compared(), 2u) << "two notes, two records looked at";
  EXPECT_EQ(shares.copied(), 6u + 2u);

  // Generation 4 gets no note, which leaves a gap between generation 3 and the note for 5.
  records[2].muted = true;  // generation 4, never noted
  records[5].muted = true;
  shares.note(5, {records[5].id});
  EXPECT_EQ(values(shares.of(records, 5)), records);
  // Because of the gap, all six records are compared; only records 2 and 5 differ, so two more are
  // copied, giving 6 + 4.
  EXPECT_EQ(shares.compared(), 2u + 6u) << "a store nobody noted is found by comparing every record";
  EXPECT_EQ(shares.copied(), 6u + 4u);

  // A second call at the same generation must not compare again; the total stays at 8.
  EXPECT_EQ(values(shares.of(records, 5)), records);
  EXPECT_EQ(shares.compared(), 8u) << "asked again at the same generation: nothing to do";
}

TEST(RecordShares, SeededCopiesAreTakenAsTheyAreAndOnlyRecordsAfterThemAreCopied) {
  std::vector<SessionRecord> read = someRecords(5);
  std::vector<RecordShares::Shared> seeded;
  for (const SessionRecord& record : read) seeded.push_back(std::make_shared<const SessionRecord>(record));
  RecordShares shares;
  std::vector<SessionRecord> records = someRecords(2);
  // Generation 7 copies the run's two records before the seed.
  shares.of(records, 7);  // what the run made before the file was read
  const std::uint64_t copiedBefore = shares.copied();

  // The five seeded records come first, and the run's own two follow them in the same order.
  std::vector<SessionRecord> loaded = read;
  loaded.insert(loaded.end(), records.begin(), records.end());
  shares.seed(8, seeded);
  const std::vector<RecordShares::Shared>& copies = shares.of(loaded, 8);

  EXPECT_EQ(values(copies), loaded);
  EXPECT_EQ(std::vector<RecordShares::Shared>(copies.begin(), copies.begin() + 5), seeded);
  EXPECT_EQ(shares.copied() - copiedBefore, 2u) << "only the run's own records are copied";
  EXPECT_EQ(shares.compared(), 0u);
}

// Test label: list
// A real store of 10,000 saved sessions of about 4.5 KB each: a change of
// one record, and what the list and the save do about it, cost what
// changed. Measured by the bytes the main thread allocates (this program
// counts every allocation of its own thread) and the store's count of the
// records it copied and compared.
#include "ListFixture.h"
#include "StoreProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

/// Bytes allocated on this thread while counting is on.
thread_local std::size_t allocatedBytes = 0;
thread_local bool counting = false;

void* allocate(std::size_t size) {
  if (counting) allocatedBytes += size;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

/// The bytes `work` allocates on this thread.
std::size_t bytesAllocatedBy(const std::function<void()>& work) {
  allocatedBytes = 0;
  counting = true;
  work();
  counting = false;
  return allocatedBytes;
}

constexpr int recordCount = 10'000;
constexpr std::size_t megabyte = 1'000'000;

class ListScale : public ListTest {
 protected:
  void SetUp() override {
    PersistedState state;
    state.repos = {Repo{"/r/app", "app", 0}, Repo{"/r/lib", "lib", 1}};
    for (int index = 0; index < recordCount; ++index) {
      RecordSpec spec;
      spec.name = "s" + std::to_string(index);
      spec.root = index % 2 == 0 ? "/r/app" : "/r/lib";
      spec.label = index % 3 == 0 ? "main" : "feature-" + std::to_string(index % 7);
      spec.minutesAgo = index;
      spec.state = index % 5 == 0 ? SessionState::exited : SessionState::idle;
      if (index % 50 == 0) spec.group = "Group " + std::to_string(index % 3);
      spec.archived = index % 40 == 1;
      SessionRecord made = record(spec);
      made.lastPrompt = std::string(4'000, static_cast<char>('a' + index % 26));
      made.drafts = std::vector<std::string>{std::string(500, 'd')};
      state.sessions.push_back(std::move(made));
    }
    first = state.sessions.front().id;
    state.save(stateFile());
    store = loadedStore();
    list = std::make_unique<SessionListModel>(store, [](std::function<void()>) {});
    // Shown once, as the window does at start.
    list->groups();
    list->archivedSessions();
  }

  void TearDown() override { store->finishSaving(); }

  Uuid first;
};

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

TEST_F(ListScale, TheSectionsAfterAChangeCostPointersNotCopiesOfTheRecords) {
  struct Case {
    const char* what;
    std::function<void(SessionStore&, const Uuid&)> change;
  };
  const std::vector<Case> cases = {
      {"a session flagged", [](SessionStore& store, const Uuid& id) { store.toggleFlag(id); }},
      {"a session's state set", [](SessionStore& store, const Uuid& id) { store.setState(SessionState::working, id); }},
      {"a session added, by a store nobody noted",
       [](SessionStore& store, const Uuid&) {
         StoreProbe::write(store.sessions).update([](std::vector<SessionRecord>& records) {
           records.push_back(SessionRecord(Uuid::random(), "/r/app", "/r/app", "main", "new", "agent", false,
                                           SessionState::idle, std::nullopt, std::nullopt));
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(*store, first);
    std::vector<SessionSection> sections;
    const std::size_t bytes = bytesAllocatedBy([&] {
      sections = list->groups();
      list->archivedSessions();
    });
    // The records alone are 45 MB: one copy of them would be ten times this.
    EXPECT_LT(bytes, 4 * megabyte);
    std::size_t listed = 0;
    for (const SessionSection& section : sections) listed += section.sessions.size();
    EXPECT_GT(listed, static_cast<std::size_t>(recordCount * 9 / 10)) << "the sections lost their sessions";
  }
}

TEST_F(ListScale, TheSectionsAskedAgainOrOfATabShownBeforeCostNoCopy) {
  // Each tab shown once, as the first switches to them do.
  StoreProbe::write(store->activeRepoRoot).set("/r/app");
  const std::size_t appSections = list->groups().size();
  StoreProbe::write(store->activeRepoRoot).set(std::nullopt);
  const std::size_t allSections = list->groups().size();
  for (const std::optional<std::string>& tab : {std::optional<std::string>("/r/app"), std::optional<std::string>()}) {
    SCOPED_TRACE(tab.value_or("All"));
    StoreProbe::write(store->activeRepoRoot).set(tab);
    std::size_t sections = 0;
    const std::size_t bytes = bytesAllocatedBy([&] {
      // As a turn asks: the list's update, its headers, its menus.
      for (int ask = 0; ask < 3; ++ask) sections = list->groups().size();
    });
    // One copy of the sections holds their 10,000 pointers: 160 KB.
    EXPECT_LT(bytes, 1'000u);
    EXPECT_EQ(sections, tab ? appSections : allSections);
  }
}

TEST_F(ListScale, ASaveAfterAChangeCopiesAndComparesTheChangedRecordAlone) {
  store->save();  // the first save shares the copies the list made
  const std::uint64_t copied = store->recordShares().copied();
  const std::uint64_t compared = store->recordShares().compared();

  store->toggleFlag(first);  // saves
  list->groups();
  store->save();

  EXPECT_EQ(store->recordShares().copied() - copied, 1u);
  EXPECT_EQ(store->recordShares().compared() - compared, 1u);
  store->finishSaving();
  const LoadedState saved = PersistedState::load(stateFile());
  ASSERT_EQ(saved.state.sessions.size(), static_cast<std::size_t>(recordCount));
  EXPECT_EQ(saved.state.sessions.front(), *store->record(first)) << "the change was not saved";
}

// Bulk actions on a large store: 10,000 saved records of about 5 KB in one
// project, and 300 terminal sessions running in the real parlowen-host in
// another, with an observer of the records that makes a pass over their
// shared copies on every change, as the session list does. Times, each from
// the call until its effect is in the records: 300 shells ending at once
// (their exits come from the host as they end), archiving 1,000 selected
// sessions, restoring them, deleting the 300 ended ones, and removing the
// project holding the 10,000. For each: the main thread's longest turn (its
// processor time in one dispatch of the main loop, or in the call), the
// observer's passes and the saves handed to the state file's writer. Aim: a
// longest turn of at most 250 ms, one pass and one save per action (the
// exits: one per batch the host's frames arrived in). Last, on the emptied
// store, `running` shells (1,000) are started and archived while they run:
// the archive asks what still runs in each terminal before it ends them.
//
//   build/bench/store_bulk [records [sessions [archived [running]]]]

#include "BenchSupport.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"
#include "records/PersistedState.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace StoreBench;

const std::string projectRoot = "/home/dev/src/project-0";

/// Says yes to every question: the actions ask before they remove anything.
class AgreeingUser : public SilentUser {
 public:
  bool confirm(const TextWithPaths&, const TextWithPaths&, const std::string&) override { return true; }
};

void writeState(const fs::path& file, int count) {
  PersistedState state;
  state.repos.push_back(Repo{projectRoot, "project-0", 0});
  for (int i = 0; i < count; ++i) {
    SessionRecord record = sampleSession(i, 1);
    record.state = SessionState::exited;
    state.sessions.push_back(std::move(record));
  }
  state.save(file);
}

std::shared_ptr<SessionStore> makeAgreeingStore(const fs::path& scratch) {
  return makeStore(scratch, std::make_shared<CountingTerminals>(), std::make_shared<AgreeingUser>(), {"/bin/true"});
}

struct Cost {
  double longestMs = 0;  // the main thread's processor time in its longest turn
  double totalMs = 0;    // wall time from the call until the effect
  std::uint64_t passes = 0;
  std::uint64_t saves = 0;
  bool done = false;
};

/// Runs `action`, then the main loop until `done()`, timing each turn.
Cost measure(SessionStore& store, const std::uint64_t& passes, const std::function<void()>& action,
             const std::function<bool()>& done) {
  store.finishSaving();
  const std::uint64_t passesBefore = passes;
  const std::uint64_t savesBefore = StoreProbe::saves(store);
  const auto begin = Timer::now();
  double cpu = cpuMs(RUSAGE_THREAD);
  action();
  Cost cost;
  cost.longestMs = cpuMs(RUSAGE_THREAD) - cpu;
  const auto deadline = begin + std::chrono::minutes(10);
  while (!done() && Timer::now() < deadline) {
    cpu = cpuMs(RUSAGE_THREAD);
    g_main_context_iteration(nullptr, TRUE);
    cost.longestMs = std::max(cost.longestMs, cpuMs(RUSAGE_THREAD) - cpu);
  }
  cost.done = done();
  cost.totalMs = milliseconds(Timer::now() - begin);
  // What the change left for later turns (a batch's save) counts as well.
  while (g_main_context_pending(nullptr)) {
    cpu = cpuMs(RUSAGE_THREAD);
    g_main_context_iteration(nullptr, FALSE);
    cost.longestMs = std::max(cost.longestMs, cpuMs(RUSAGE_THREAD) - cpu);
  }
  cost.passes = passes - passesBefore;
  cost.saves = StoreProbe::saves(store) - savesBefore;
  return cost;
}

void print(const char* what, const Cost& cost) {
  std::printf("  %-40s %9.1f %9.1f %7llu %6llu%s\n", what, cost.longestMs, cost.totalMs,
              static_cast<unsigned long long>(cost.passes), static_cast<unsigned long long>(cost.saves),
              cost.done ? "" : "   (not done in 10 min)");
}

std::vector<Uuid> idsWhere(const SessionStore& store, const std::function<bool(const SessionRecord&)>& keep) {
  std::vector<Uuid> ids;
  for (const SessionRecord& record : *store.sessions) {
    if (keep(record)) ids.push_back(record.id);
  }
  return ids;
}

/// Starts `count` terminal sessions in `folder` and waits until the host runs each.
std::vector<Uuid> startShells(SessionStore& store, const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) store.newSession(folder.string(), std::nullopt, true);
  auto shells = [&] { return idsWhere(store, [&](const SessionRecord& r) { return r.repoRoot != projectRoot; }); };
  runUntil(
      [&] {
        const std::vector<Uuid> ids = shells();
        return ids.size() == static_cast<std::size_t>(count) &&
               std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) { return store.runningInHost(id); });
      },
      std::chrono::seconds(120));
  return shells();
}

bool allExited(const SessionStore& store, const std::vector<Uuid>& ids) {
  return std::all_of(ids.begin(), ids.end(), [&](const Uuid& id) {
    const SessionRecord* record = store.record(id);
    return record != nullptr && record->state == SessionState::exited;
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  const int shellCount = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
  const int archivedCount = argc > 3 ? std::max(1, std::min(records, std::atoi(argv[3]))) : 1'000;
  const int runningCount = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1'000;
  Glib::init();
  BenchSupport::ScratchFolder scratch;
  useScratch(scratch.path());
  const fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  writeState(scratch.path() / "s" / "state.json", records);
  auto store = makeAgreeingStore(scratch.path());
  std::uint64_t passes = 0;
  std::size_t seen = 0;
  sigc::connection observer = store->sessions.changed.connect([&] {
    ++passes;
    for (const auto& record : store->sharedRecords()) seen += record->isArchived() ? 1 : 0;
  });

  store->linkToHost();
  if (!runUntil([&] { return store->hostLink().version().has_value(); })) {
    std::fprintf(stderr, "the host did not answer\n");
    return 1;
  }
  const std::vector<Uuid> shells = startShells(*store, work, shellCount);
  if (shells.size() != static_cast<std::size_t>(shellCount)) {
    std::fprintf(stderr, "the shells did not start\n");
    return 1;
  }
  std::printf("bulk actions, %d saved records and %d shells (load %s)\n", records, shellCount,
              BenchSupport::loadAverage().c_str());
  std::printf("  %-40s %9s %9s %7s %6s\n", "", "turn ms", "total ms", "passes", "saves");

  print("the shells end at once",
        measure(
            *store, passes,
            [&] {
              const std::string exit = "exit\n";
              for (const Uuid& id : shells) {
                StoreProbe::send(*store, ClientMessage::Input{id, Bytes(exit.begin(), exit.end())});
              }
            },
            [&] { return allExited(*store, shells); }));

  const std::vector<Uuid> saved = idsWhere(*store, [](const SessionRecord& r) { return r.repoRoot == projectRoot; });
  const std::set<Uuid> picked(saved.begin(), saved.begin() + archivedCount);
  store->setVisibleRows(saved);
  store->select(saved.front());
  auto archivedNow = [&](bool archived) {
    return std::all_of(picked.begin(), picked.end(),
                       [&](const Uuid& id) { return store->record(id)->isArchived() == archived; });
  };
  print(("archive " + std::to_string(archivedCount) + " selected").c_str(),
        measure(
            *store, passes, [&] { store->requestDisconnect(picked, true); }, [&] { return archivedNow(true); }));
  print(("restore " + std::to_string(archivedCount)).c_str(),
        measure(
            *store, passes, [&] { store->restore(picked); }, [&] { return archivedNow(false); }));
  print(("delete the " + std::to_string(shellCount) + " ended shells").c_str(),
        measure(
            *store, passes, [&] { store->requestDelete(std::set<Uuid>(shells.begin(), shells.end())); },
            [&] { return store->sessions->size() == saved.size(); }));
  print(("remove the project of " + std::to_string(records)).c_str(),
        measure(
            *store, passes, [&] { store->removeRepo(projectRoot); }, [&] { return store->sessions->empty(); }));
  const std::vector<Uuid> running = startShells(*store, work, runningCount);
  if (running.size() != static_cast<std::size_t>(runningCount)) {
    std::fprintf(stderr, "the running shells did not start\n");
    return 1;
  }
  const std::set<Uuid> runningIds(running.begin(), running.end());
  print(("archive " + std::to_string(runningCount) + " running shells").c_str(),
        measure(
            *store, passes, [&] { store->requestDisconnect(runningIds, true); },
            [&] {
              return std::all_of(running.begin(), running.end(),
                                 [&](const Uuid& id) { return store->record(id)->isArchived(); });
            }));
  observer.disconnect();
  store->finishSaving();
  StoreProbe::send(*store, ClientMessage::Shutdown{});
  runUntil([&] { return !store->hostLink().linked(); }, std::chrono::seconds(10));
  (void)seen;
  return 0;
}

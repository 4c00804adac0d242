// Times what the session store does with a large state: save() of 500
// sessions (links, a prompt, drafts, two review comments each) in 50
// projects until the file is written (finishSaving()), what of it the main
// thread pays (save() alone, the hand-over to the writer's thread), beside
// AtomicFile::write of the same bytes (the disk's share), and loadState() of
// that file into a fresh store. Prints one line with the medians and the
// file's size.
//
//   build/bench/store_save [runs]

#include "BenchSupport.h"
#include "Store/MainLoopClock.h"
#include "Store/SessionStore.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"
#include "agent/LinkLabels.h"
#include "agent/TranscriptLinks.h"
#include "base/AtomicFile.h"
#include "records/PersistedState.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int sessionCount = 500;
constexpr int projectCount = 50;

double threadCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Wall time and this thread's processor time of `work`, in milliseconds. On
/// a busy machine the wall time includes waiting for a processor; the
/// processor time does not.
struct Timing {
  std::vector<double> wall;
  std::vector<double> cpu;

  void measure(const std::function<void()>& work) {
    const double cpuStart = threadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpu.push_back(threadCpuMilliseconds() - cpuStart);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  BenchSupport::ScratchFolder scratch;
  auto clock = std::make_shared<MainLoopClock>();
  auto questions = std::make_shared<StoreBench::SilentUser>();
  auto terminals = std::make_shared<StoreBench::NoTerminals>();
  auto makeStore = [&] {
    auto defaults = Defaults::load(scratch.path() / "defaults.json", clock);
    return SessionStore::create(StoreContext{defaults, questions, terminals, clock, scratch.path() / "state.json", {}});
  };

  auto store = makeStore();
  store->loadState();
  std::vector<Repo> repos;
  for (int i = 0; i < projectCount; ++i) {
    repos.push_back(Repo{"/home/dev/src/project-" + std::to_string(i), "project-" + std::to_string(i), i % 12});
  }
  std::vector<SessionRecord> sessions;
  std::map<std::string, MergeRequestInfo> infos;
  std::map<std::string, std::string> titles;
  for (int i = 0; i < sessionCount; ++i) {
    sessions.push_back(StoreBench::sampleSession(i, projectCount));
    for (const auto& link : *sessions.back().mergeRequests) {
      infos[link] = MergeRequestInfo{MergeRequestInfo::State::opened, StoreBench::sentence(i, 8), std::nullopt,
                                     Dates::fromUnixSeconds(1'765'000'000)};
    }
    titles[artifactID(sessions.back().artifacts->front())] = StoreBench::sentence(i, 4);
  }
  StoreProbe::write(store->repos).set(repos);
  StoreProbe::write(store->sessions).set(sessions);
  StoreProbe::write(store->mergeRequestInfo).set(infos);
  StoreProbe::write(store->artifactTitles).set(titles);

  const std::string bytes = store->persistedState().encoded();
  const auto copy = scratch.path() / "copy.json";
  Timing saves, handOvers, writes, loads;
  for (int run = 0; run < runs; ++run) {
    saves.measure([&] {
      store->save();
      store->finishSaving();
    });
    handOvers.measure([&] { store->save(); });
    store->finishSaving();
    writes.measure([&] { AtomicFile::write(copy, bytes); });
    auto fresh = makeStore();
    loads.measure([&] { fresh->loadState(); });
    if (fresh->sessions->size() != sessions.size()) {
      std::fprintf(stderr, "the state did not load back\n");
      return 1;
    }
  }
  using BenchSupport::median;
  std::printf(
      "save until written %.1f ms (main thread's cpu %.1f), save's hand-over %.1f ms (cpu %.1f), AtomicFile::write "
      "of the same bytes %.1f ms (cpu %.1f), loadState %.1f ms (cpu %.1f), file %.2f MB (%d sessions, %d projects; "
      "median of %d)\n",
      median(saves.wall), median(saves.cpu), median(handOvers.wall), median(handOvers.cpu), median(writes.wall),
      median(writes.cpu), median(loads.wall), median(loads.cpu),
      static_cast<double>(std::filesystem::file_size(scratch.path() / "state.json")) / 1e6, sessionCount, projectCount,
      runs);
  return 0;
}

// The session store with a large state file: 10,000 records of about 5 KB
// (a 50 MB file; links, a last prompt, drafts and review comments each), none
// of them running, loaded from disk and linked to the real parlowen-host,
// with a GitLab client present and every merge request's state fresh.
// Prints the load, one poll tick at rest (the main thread's processor time,
// the poll reader's, and the longest single dispatch of the main loop), the
// whole process's share of a core over 10 s of ticks at rest, the scan of
// the idle-disconnect rule, save() (its main-thread part: the file is
// encoded and written on the store's writer thread, also timed until the
// file holds a change), and a new terminal session: the newSession() call
// and its time to the first byte in the terminal. Wall times, and the main thread's processor time:
// on a busy machine the wall time includes waiting for a processor. Aims: a
// tick at rest under 2 ms of the main thread, under 2% of a core at rest, a
// new terminal under 0.5 s.
//
//   build/bench/store_scale [records [ticks]]

#include "BenchSupport.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"
#include "records/PersistedState.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace StoreBench;

constexpr int projectCount = 50;

/// Writes a state file of `count` records whose merge requests were all
/// looked up just now.
void writeState(const fs::path& file, int count) {
  PersistedState state;
  state.mergeRequestInfo.emplace();
  state.artifactTitles.emplace();
  for (int i = 0; i < projectCount; ++i) {
    state.repos.push_back(Repo{"/home/dev/src/project-" + std::to_string(i), "project-" + std::to_string(i), i % 12});
  }
  const Date now = ReferenceClock::now();
  for (int i = 0; i < count; ++i) {
    SessionRecord record = sampleSession(i, projectCount);
    record.state = SessionState::exited;
    for (const std::string& link : *record.mergeRequests) {
      (*state.mergeRequestInfo)[link] =
          MergeRequestInfo{MergeRequestInfo::State::opened, sentence(i, 8), std::nullopt, now};
    }
    (*state.artifactTitles)[artifactID(record.artifacts->front())] = sentence(i, 4);
    state.sessions.push_back(std::move(record));
  }
  state.save(file);
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
  const int ticks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  Glib::init();
  BenchSupport::ScratchFolder scratch;
  useScratch(scratch.path());
  const fs::path work = scratch.path() / "work";
  fs::create_directories(work);
  writeState(scratch.path() / "s" / "state.json", records);

  auto terminals = std::make_shared<CountingTerminals>();
  auto clock = std::make_shared<MainLoopClock>();
  StoreContext context{Defaults::load(scratch.path() / "config" / "defaults.json", clock),
                       std::make_shared<SilentUser>(),
                       terminals,
                       clock,
                       scratch.path() / "s" / "state.json",
                       {"/bin/true"}};
  context.socketPath = (scratch.path() / "s" / "host.sock").string();
  context.hostExecutable = fs::path(PARLOWEN_BIN_DIR) / "parlowen-host";
  context.supportDir = scratch.path() / "s";
  context.usageFeed = scratch.path() / "s" / "statusline-feed.sh";
  context.rateLimitsFile = scratch.path() / "s" / "rate-limits.json";
  context.claudeSettings = scratch.path() / "home" / ".claude" / "settings.json";
  context.claudeProjectsDir = scratch.path() / "home" / ".claude" / "projects";
  context.agentSessionsDir = scratch.path() / "home" / ".claude" / "sessions";
  auto store = SessionStore::create(std::move(context));
  const auto loadStart = Timer::now();
  const double loadCpuBefore = cpuMs(RUSAGE_THREAD);
  store->loadState();
  const double loadCpu = cpuMs(RUSAGE_THREAD) - loadCpuBefore;
  const double loadMs = milliseconds(Timer::now() - loadStart);
  if (store->sessions->size() != static_cast<std::size_t>(records)) {
    std::fprintf(stderr, "the state did not load\n");
    return 1;
  }
  // The first save after loading copies every record for the writer's
  // thread, which then encodes all of them.
  const auto firstSaveStart = Timer::now();
  const double firstSaveCpuBefore = cpuMs(RUSAGE_THREAD);
  store->save();
  const double firstSaveCpu = cpuMs(RUSAGE_THREAD) - firstSaveCpuBefore;
  const double firstSaveMs = milliseconds(Timer::now() - firstSaveStart);
  store->finishSaving();
  const double firstWrittenMs = milliseconds(Timer::now() - firstSaveStart);

  store->linkToHost();
  if (!runUntil([&] { return store->hostLink().version().has_value(); })) {
    std::fprintf(stderr, "the host did not answer\n");
    return 1;
  }

  // Ticks at rest, the first one left out, and what it saved written.
  tick(*store);
  store->finishSaving();
  std::vector<double> mains, readers, stalls;
  for (int n = 0; n < ticks; ++n) {
    const TickCost cost = tick(*store);
    mains.push_back(cost.mainMs);
    readers.push_back(cost.readerMs);
    stalls.push_back(cost.longestStallMs);
  }

  // The process at rest over 10 s, ticking once a second as the timer does.
  auto source = Glib::signal_timeout().connect(
      [&] {
        StoreProbe::poll(*store);
        return true;
      },
      1000);
  const double restCpuBefore = cpuMs(RUSAGE_SELF);
  const auto restStart = Timer::now();
  runUntil([&] { return Timer::now() - restStart >= std::chrono::seconds(10); }, std::chrono::seconds(20));
  const double restShare = (cpuMs(RUSAGE_SELF) - restCpuBefore) / milliseconds(Timer::now() - restStart);
  source.disconnect();
  runUntil([&] { return !StoreProbe::pollReading(*store); });

  // The idle-disconnect rule as a tick runs it with the setting on, over
  // the records made idle and recent enough that none is picked: the scan
  // every tick pays.
  std::vector<SessionRecord> idleRecords = *store->sessions;
  for (SessionRecord& record : idleRecords) record.state = SessionState::idle;
  std::vector<double> idleScans;
  for (int n = 0; n < ticks; ++n) {
    const auto begin = Timer::now();
    const std::set<Uuid> picked = idleToDisconnect(idleRecords, 1e12, std::nullopt, ReferenceClock::now());
    idleScans.push_back(milliseconds(Timer::now() - begin));
    if (!picked.empty()) return 1;
  }

  std::vector<double> saves, savesCpu;
  for (int n = 0; n < 3; ++n) {
    const auto begin = Timer::now();
    const double cpuBefore = cpuMs(RUSAGE_THREAD);
    store->save();
    savesCpu.push_back(cpuMs(RUSAGE_THREAD) - cpuBefore);
    saves.push_back(milliseconds(Timer::now() - begin));
  }
  // One record changed, from save() until the file holds it.
  std::vector<double> written;
  for (int n = 0; n < 3; ++n) {
    store->updateRecord(store->sessions->front().id,
                        [n](SessionRecord& record) { record.customName = "renamed " + std::to_string(n); });
    const auto begin = Timer::now();
    store->save();
    store->finishSaving();
    written.push_back(milliseconds(Timer::now() - begin));
  }

  // New terminal sessions, each to its first byte; the ticks go on meanwhile.
  std::vector<double> calls, callsCpu, firstBytes;
  for (int n = 0; n < 5; ++n) {
    const std::size_t before = store->sessions->size();
    const auto begin = Timer::now();
    const double cpuBefore = cpuMs(RUSAGE_THREAD);
    store->newSession(work.string(), std::nullopt, true);
    callsCpu.push_back(cpuMs(RUSAGE_THREAD) - cpuBefore);
    calls.push_back(milliseconds(Timer::now() - begin));
    std::shared_ptr<CountingTerminal> terminal;
    const bool started = runUntil([&] {
      if (store->sessions->size() <= before) return false;
      if (!terminal)
        terminal = std::static_pointer_cast<CountingTerminal>(store->terminalView(store->sessions->back().id));
      return terminal->firstByte.has_value();
    });
    if (!started) {
      std::fprintf(stderr, "a new terminal did not start\n");
      return 1;
    }
    firstBytes.push_back(milliseconds(*terminal->firstByte - begin));
  }
  const double stateMB = static_cast<double>(fs::file_size(scratch.path() / "s" / "state.json")) / 1e6;

  std::set<Uuid> ids;
  for (const SessionRecord& record : *store->sessions) {
    if (store->runningInHost(record.id)) ids.insert(record.id);
  }
  store->disconnect(ids);
  StoreProbe::send(*store, ClientMessage::Shutdown{});
  runUntil([&] { return !store->hostLink().linked(); }, std::chrono::seconds(10));

  using BenchSupport::median;
  std::printf("store of %d records (state file %.1f MB), none running; median of %d ticks\n", records, stateMB, ticks);
  std::printf("  loadState                         %8.1f ms (processor %.1f ms)\n", loadMs, loadCpu);
  std::printf("  tick at rest: main %.2f ms, reader %.2f ms, longest stall %.2f ms\n", median(mains), median(readers),
              median(stalls));
  std::printf("  at rest over 10 s                 %8.2f%% of a core\n", restShare * 100);
  std::printf("  idle-disconnect scan, all idle    %8.3f ms\n", median(idleScans));
  std::printf("  save() on the main thread         %8.1f ms (processor %.1f ms; median of 3)\n", median(saves),
              median(savesCpu));
  std::printf("  one record changed, save() until written (writer's thread) %.1f ms (median of 3)\n", median(written));
  std::printf("  first save after loading: main thread %.1f ms (processor %.1f ms), written after %.1f ms\n",
              firstSaveMs, firstSaveCpu, firstWrittenMs);
  std::printf("  new terminal: newSession() %.1f ms (processor %.1f ms), to its first byte %.1f ms (median of 5)\n",
              median(calls), median(callsCpu), median(firstBytes));
  std::printf("  load average %s\n", BenchSupport::loadAverage().c_str());
  return 0;
}

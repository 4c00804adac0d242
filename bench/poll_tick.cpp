// CPU time of the store's one-second poll for 100 agent sessions in the real
// session host (a `claude` that only sleeps; this program writes their status
// files and transcripts), one of them a terminal. Per tick it reports the
// main thread's CPU time, the poll reader's (the busiest other thread), the
// longest single dispatch of the main loop during the tick, and the other
// threads' time together. Ticks: the
// first one, one where 10 sessions change status and append 10 KB to their
// transcripts, and one where nothing changed. Once with 1 MB transcripts and
// once with 200 MB ones (sparse files: the disk holds only the lines
// written); the aim is a changing tick under 5 ms and a ratio under 1.2.
//
//   build/bench/poll_tick [rounds]

#include "BenchSupport.h"
#include "Store/MainLoopClock.h"
#include "Store/SessionStore.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"
#include "base/Bytes.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using StoreBench::tick;
using StoreBench::TickCost;

constexpr int sessionCount = 100;
constexpr int changingPerTick = 10;
constexpr std::size_t growth = 10 * 1024;

/// An ISO time `minutes` after 2026-01-01, in the transcript's form.
std::string timestamp(long long minutes) {
  const long long days = minutes / 1440;
  char text[64];
  std::snprintf(text, sizeof text, "2026-%02lld-%02lldT%02lld:%02lld:00.000Z", 1 + (days / 28) % 12, 1 + days % 28,
                (minutes / 60) % 24, minutes % 60);
  return text;
}

std::string chunk(int round, std::size_t size) {
  std::string out;
  for (int n = 0; out.size() < size; ++n) {
    const std::string id = std::to_string(round) + "-" + std::to_string(n);
    // Prompts minutes apart, as a person types them: each its own burst.
    out += R"({"type":"user","timestamp":")" + timestamp(round * 100000 + n) +
           R"(","message":{"role":"user","content":"Look at step )" + id + R"("}})" + "\n";
    out += R"({"type":"assistant","message":{"content":[{"type":"text","text":"Working on it; see p!)" +
           std::to_string(n % 50) + R"( )" + std::string(400, 'o') + R"("}]}})" + "\n";
    out += R"({"type":"last-prompt","lastPrompt":"Look at step )" + id + R"("})" + "\n";
  }
  return out;
}

void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

void writeStatus(const fs::path& dir, std::int32_t pid, const std::string& sessionId, const std::string& cwd,
                 const std::string& status) {
  const fs::path file = dir / (std::to_string(pid) + ".json");
  const fs::path temporary = dir / (std::to_string(pid) + ".json.tmp");
  {
    std::ofstream out(temporary);
    out << R"({"pid":)" << pid << R"(,"sessionId":")" << sessionId << R"(","cwd":")" << cwd << R"(","status":")"
        << status << R"(","statusUpdatedAt":)"
        << static_cast<long long>(Dates::unixSeconds(ReferenceClock::now()) * 1000) << "}";
  }
  fs::rename(temporary, file);
}

struct Result {
  TickCost first;
  TickCost changing;
  TickCost unchanged;
};

Result run(std::uintmax_t transcriptSize, int rounds) {
  BenchSupport::ScratchFolder scratch;
  const fs::path home = scratch.path() / "home";
  const fs::path support = scratch.path() / "s";
  const fs::path bin = scratch.path() / "bin";
  const fs::path work = scratch.path() / "work";
  fs::create_directories(bin);
  fs::create_directories(support);
  fs::create_directories(work);
  fs::create_directories(home / ".claude" / "sessions");
  {
    std::ofstream agent(bin / "claude");
    agent << "#!/bin/sh\nexec sleep 100000\n";
  }
  fs::permissions(bin / "claude", fs::perms::owner_all);
  const std::string profile = "PATH='" + bin.string() + "':\"$PATH\"; export PATH\n";
  std::ofstream(home / ".profile") << profile;
  std::ofstream(home / ".bash_profile") << ". \"$HOME/.profile\"\n";
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("VIZARIZE_VOVORUD_EZU", support.c_str(), 1);

  auto clock = std::make_shared<MainLoopClock>();
  StoreContext context{Defaults::load(scratch.path() / "defaults.json", clock),
                       std::make_shared<StoreBench::SilentUser>(false),
                       std::make_shared<StoreBench::CountingTerminals>(),
                       clock,
                       support / "state.json",
                       {}};
  context.socketPath = (support / "host.sock").string();
  context.hostExecutable = fs::path(PARLOWEN_BIN_DIR) / "parlowen-host";
  context.supportDir = support;
  context.usageFeed = support / "statusline-feed.sh";
  context.rateLimitsFile = support / "rate-limits.json";
  context.agentSessionsDir = home / ".claude" / "sessions";
  context.claudeProjectsDir = home / ".claude" / "projects";
  context.claudeSettings = home / ".claude" / "settings.json";
  context.glabCandidates = {};
  auto store = SessionStore::create(context);
  store->loadState();
  store->linkToHost();
  const auto context0 = Glib::MainContext::get_default();
  while (!store->hostLink().version()) context0->iteration(true);
  for (int i = 0; i < sessionCount; ++i) store->newSession(work.string(), std::nullopt, i == 0);
  const auto allRunning = [&] {
    return std::all_of(store->sessions->begin(), store->sessions->end(),
                       [&](const SessionRecord& record) { return store->runningInHost(record.id); });
  };
  while (!allRunning()) context0->iteration(true);
  // Let the sessions' login shells and programs finish starting, as they
  // have long done when the app polls them: 100 shells starting at once
  // would share the processors with the first tick.
  const auto settled = Clock::now() + std::chrono::seconds(3);
  while (Clock::now() < settled) {
    while (context0->iteration(false)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // Status files and transcripts of the agents (the terminal has neither).
  const std::string tail = chunk(0, 600 * 1024);
  std::vector<std::pair<std::int32_t, std::string>> agents;
  std::vector<fs::path> transcripts;
  for (const SessionRecord& record : std::vector<SessionRecord>(*store->sessions)) {
    store->updateRecord(record.id, [](SessionRecord& changed) { changed.linkRule = 2; });
    if (record.terminal == true) continue;
    const std::int32_t pid = store->hostLink().sessions().at(record.id).pid;
    agents.emplace_back(pid, record.claudeSessionId);
    writeStatus(context.agentSessionsDir, pid, record.claudeSessionId, work.string(), "idle");
    const fs::path file = context.claudeProjectsDir / "-work" / (record.claudeSessionId + ".jsonl");
    fs::create_directories(file.parent_path());
    { std::ofstream create(file); }
    fs::resize_file(file, transcriptSize - tail.size());
    append(file, tail);
    transcripts.push_back(file);
  }

  Result result;
  result.first = tick(*store);
  std::vector<double> changingMain, changingReader, changingStall, changingOther, quietMain, quietReader, quietStall,
      quietOther;
  for (int round = 1; round <= rounds; ++round) {
    const std::string grown = chunk(round, growth);
    for (int n = 0; n < changingPerTick; ++n) {
      const std::size_t i = static_cast<std::size_t>((round * changingPerTick + n) % agents.size());
      writeStatus(context.agentSessionsDir, agents[i].first, agents[i].second, work.string(),
                  round % 2 == 0 ? "idle" : "busy");
      append(transcripts[i], grown);
    }
    TickCost changing = tick(*store);
    TickCost quiet = tick(*store);
    changingMain.push_back(changing.mainMs);
    changingReader.push_back(changing.readerMs);
    changingStall.push_back(changing.longestStallMs);
    changingOther.push_back(changing.otherMs);
    quietMain.push_back(quiet.mainMs);
    quietReader.push_back(quiet.readerMs);
    quietStall.push_back(quiet.longestStallMs);
    quietOther.push_back(quiet.otherMs);
  }
  using BenchSupport::median;
  result.changing = {median(changingMain), median(changingReader), median(changingStall), median(changingOther)};
  result.unchanged = {median(quietMain), median(quietReader), median(quietStall), median(quietOther)};

  // End the sessions and the host this run started.
  std::set<Uuid> ids;
  for (const SessionRecord& record : *store->sessions) ids.insert(record.id);
  store->disconnect(ids);
  StoreProbe::send(*store, ClientMessage::Shutdown{});
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until &&
         std::any_of(store->sessions->begin(), store->sessions->end(),
                     [&](const SessionRecord& record) { return store->runningInHost(record.id); })) {
    context0->iteration(false);
  }
  return result;
}

void print(const char* what, const TickCost& cost) {
  std::printf("  %-26s main %6.2f ms   reader %7.2f ms   longest stall %6.2f ms   other threads %6.2f ms\n", what,
              cost.mainMs, cost.readerMs, cost.longestStallMs, cost.otherMs);
}

}  // namespace

int main(int argc, char** argv) {
  Glib::init();
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const Result small = run(1024 * 1024, rounds);
  const Result large = run(200ull * 1024 * 1024, rounds);
  std::printf("poll tick, %d sessions (one a terminal), median of %d rounds\n", sessionCount, rounds);
  std::printf("1 MB transcripts:\n");
  print("first tick", small.first);
  print("10 changing, +10 KB each", small.changing);
  print("unchanged", small.unchanged);
  std::printf("200 MB transcripts:\n");
  print("first tick", large.first);
  print("10 changing, +10 KB each", large.changing);
  print("unchanged", large.unchanged);
  const double smallTotal = small.changing.mainMs + small.changing.readerMs;
  const double largeTotal = large.changing.mainMs + large.changing.readerMs;
  std::printf("changing tick, 200 MB / 1 MB: %.2f\n", smallTotal > 0 ? largeTotal / smallTotal : 0.0);
  return 0;
}

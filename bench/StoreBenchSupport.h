#pragma once
// What the store benchmarks put around a SessionStore: no terminals, or
// terminals that only count what they are fed, a user who is never asked
// anything in a run, a store on a scratch folder linked to the real
// parlowen-host, and what one poll tick costs.

#include "Store/MainLoopClock.h"
#include "Store/SessionStore.h"
#include "StoreProbe.h"
#include "agent/LinkLabels.h"
#include "base/MainLoopSources.h"
#include "base/ScopedConnection.h"

#include <glib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace StoreBench {

using Timer = std::chrono::steady_clock;

/// Counts the bytes fed to it and notes when the first came.
class CountingTerminal : public SessionTerminal {
 public:
  void feed(std::string_view bytes) override { take(bytes.size()); }
  void feedReplay(std::string_view bytes) override {
    take(bytes.size());
    ++replays;
  }
  bool replaying() const override { return false; }
  void reset() override {}
  void resize(TerminalSize size) override { size_ = size; }
  TerminalSize size() const override { return size_; }
  bool inWindow() const override { return false; }
  bool bracketedPaste() const override { return false; }
  void paste(std::string_view, bool) override {}
  void setFontSize(double) override {}
  void setScrollSpeed(double) override {}
  void setScrollSensitivity(double) override {}
  void setIsAgent(bool) override {}
  void focus() override {}
  void detach() override {}

  std::size_t bytes = 0;
  int replays = 0;
  std::optional<Timer::time_point> firstByte;

 private:
  void take(std::size_t count) {
    if (count > 0 && !firstByte) firstByte = Timer::now();
    bytes += count;
  }
  TerminalSize size_;
};

/// Makes no terminals: for runs that measure the store and its views alone.
class NoTerminals : public SessionTerminalFactory {
 public:
  std::shared_ptr<SessionTerminal> make(TerminalSize, double) override { return nullptr; }
};

class CountingTerminals : public SessionTerminalFactory {
 public:
  std::shared_ptr<SessionTerminal> make(TerminalSize, double) override {
    auto terminal = std::make_shared<CountingTerminal>();
    made.push_back(terminal);
    return terminal;
  }
  std::vector<std::shared_ptr<CountingTerminal>> made;
};

/// A run asks nothing; anything asked is printed, since it spoils the figures.
class SilentUser : public UserQuestions {
 public:
  explicit SilentUser(bool appActive = true) : appActive_(appActive) {}
  bool confirm(const TextWithPaths& message, const TextWithPaths& informative, const std::string&) override {
    std::fprintf(stderr, "asked: %s %s\n", message.text.c_str(), informative.text.c_str());
    return false;
  }
  std::optional<std::string> askText(const TextQuestion&) override { return std::nullopt; }
  void alert(const TextWithPaths& message, const TextWithPaths& informative) override {
    std::fprintf(stderr, "alert: %s %s\n", message.text.c_str(), informative.text.c_str());
  }
  std::optional<std::size_t> choose(const TextWithPaths& message, const TextWithPaths&,
                                    const std::vector<std::string>&) override {
    std::fprintf(stderr, "asked: %s\n", message.text.c_str());
    return std::nullopt;
  }
  std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  bool appIsActive() const override { return appActive_; }

 private:
  bool appActive_;
};

/// Points this process (and the hosts it starts) at `scratch`: the support
/// folder scratch/s and the home folder scratch/home, whose login shell
/// prints a plain prompt.
inline void useScratch(const std::filesystem::path& scratch) {
  std::filesystem::create_directories(scratch / "s");
  std::filesystem::create_directories(scratch / "home" / ".claude");
  for (const char* profile : {".bash_profile", ".profile", ".zprofile"}) {
    std::FILE* file = std::fopen((scratch / "home" / profile).c_str(), "w");
    std::fputs("PS1='$ '\nunset PROMPT_COMMAND\n", file);
    std::fclose(file);
  }
  ::setenv("HOME", (scratch / "home").c_str(), 1);
  ::setenv("VIZARIZE_VOVORUD_EZU", (scratch / "s").c_str(), 1);
}

/// A store on the scratch folder with `terminals` (counting ones, or the
/// real widgets), its state loaded: `user` answers its questions (a silent
/// one by default), and `glabCandidates` are where it looks for the GitLab
/// client (none).
inline std::shared_ptr<SessionStore> makeStore(const std::filesystem::path& scratch,
                                               std::shared_ptr<SessionTerminalFactory> terminals,
                                               std::shared_ptr<UserQuestions> user = std::make_shared<SilentUser>(),
                                               std::vector<std::filesystem::path> glabCandidates = {}) {
  auto clock = std::make_shared<MainLoopClock>();
  StoreContext context{Defaults::load(scratch / "config" / "defaults.json", clock),
                       std::move(user),
                       std::move(terminals),
                       clock,
                       scratch / "s" / "state.json",
                       std::move(glabCandidates)};
  context.socketPath = (scratch / "s" / "host.sock").string();
  context.hostExecutable = std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host";
  context.usageFeed = scratch / "s" / "statusline-feed.sh";
  context.claudeSettings = scratch / "home" / ".claude" / "settings.json";
  context.claudeProjectsDir = scratch / "home" / ".claude" / "projects";
  auto store = SessionStore::create(std::move(context));
  store->loadState();
  return store;
}

/// Runs the default main context until `done()`; false after `limit`.
inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = Timer::now() + limit;
  // Wakes the blocking iteration at least every 100 ms, so the limit holds
  // while nothing else happens.
  ScopedConnection wake = MainLoopSources::timeout(
      "bench wait", [] { return true; }, 100);
  while (!done()) {
    if (Timer::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

inline double milliseconds(Timer::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

/// Processor time so far, in milliseconds, of `who` (RUSAGE_THREAD for the
/// calling thread, RUSAGE_SELF for the whole process), to the nanosecond:
/// getrusage() counts a thread's time in scheduler ticks of 4 ms.
inline double cpuMs(int who) {
  timespec now{};
  clock_gettime(who == RUSAGE_THREAD ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// Processor time so far of each thread of this process, in milliseconds,
/// by thread id (the scheduler's own count, to the nanosecond).
inline std::map<std::string, double> threadCpuMs() {
  std::map<std::string, double> times;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double nanoseconds = 0;
    if (in >> nanoseconds) times[task.path().filename().string()] = nanoseconds / 1e6;
  }
  return times;
}

struct TickCost {
  double mainMs = 0;
  /// The busiest thread but the main one: the poll reader.
  double readerMs = 0;
  double longestStallMs = 0;
  /// The other threads together (the state writer, lookups run beside).
  double otherMs = 0;
};

/// One poll tick, run the way the timer runs it, until its read is applied.
/// The main loop blocks while it waits, so the main thread's processor time
/// is the tick's own; the reader's is the busiest other thread's; the
/// longest stall is the most processor time of one dispatch.
inline TickCost tick(SessionStore& store) {
  const std::map<std::string, double> threadsBefore = threadCpuMs();
  const double mainBefore = cpuMs(RUSAGE_THREAD);
  StoreProbe::poll(store);
  double longest = cpuMs(RUSAGE_THREAD) - mainBefore;
  while (StoreProbe::pollReading(store)) {
    const double before = cpuMs(RUSAGE_THREAD);
    g_main_context_iteration(nullptr, TRUE);
    longest = std::max(longest, cpuMs(RUSAGE_THREAD) - before);
  }
  const double main = cpuMs(RUSAGE_THREAD) - mainBefore;
  const std::string mainThread = std::to_string(::getpid());
  double busiest = 0;
  double others = 0;
  for (const auto& [thread, after] : threadCpuMs()) {
    if (thread == mainThread) continue;
    const auto before = threadsBefore.find(thread);
    const double spent = after - (before == threadsBefore.end() ? 0.0 : before->second);
    others += spent;
    busiest = std::max(busiest, spent);
  }
  return {main, busiest, longest, others - busiest};
}

/// Words of a plausible prompt, the same for the same seed.
inline std::string sentence(int seed, int words) {
  static const char* vocabulary[] = {"refactor", "the",    "parser", "so",  "that",  "errors", "carry", "their", "line",
                                     "and",      "column", "then",   "add", "tests", "for",    "edge",  "cases"};
  std::string out;
  for (int i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += vocabulary[(seed * 7 + i * 3) % 17];
  }
  return out;
}

/// A record of a session that has been used for a while (about 5 KB in the
/// state file): five merge-request links and an artifact, a last prompt,
/// two drafts and two review comments of three diff lines, in one of
/// `projectCount` projects under /home/dev/src.
inline SessionRecord sampleSession(int index, int projectCount) {
  const std::string root = "/home/dev/src/project-" + std::to_string(index % projectCount);
  SessionRecord record(Uuid::random(), root + "/src", root,
                       index % 3 == 0 ? "main" : "feature-" + std::to_string(index), sentence(index, 6),
                       Uuid::random().lower(), false, SessionState::idle, Dates::fromUnixSeconds(1'765'000'000 + index),
                       std::nullopt);
  record.lastPrompt = sentence(index, 120);
  std::vector<std::string> links;
  for (int i = 0; i < 5; ++i) {
    links.push_back("https://gitlab.example.com/group/project-" + std::to_string(index % projectCount) +
                    "/-/merge_requests/" + std::to_string(index * 10 + i));
  }
  record.mergeRequests = links;
  record.artifacts = std::vector<std::string>{"https://claude.ai/public/artifacts/" + Uuid::random().lower()};
  record.linkRule = SessionRecord::currentLinkRule;
  record.drafts = std::vector<std::string>{sentence(index + 1, 40), sentence(index + 2, 60)};
  std::vector<ReviewComment> comments;
  for (int c = 0; c < 2; ++c) {
    std::vector<DiffLine> lines;
    for (int l = 0; l < 3; ++l) {
      lines.push_back(
          DiffLine{DiffLine::Kind::added, std::nullopt, 10 + l, "    auto value = parse(" + sentence(l, 5) + ");"});
    }
    comments.push_back(
        ReviewComment::create("src/module" + std::to_string(c) + ".cpp", lines, sentence(index + c, 25)));
  }
  record.reviewComments = comments;
  return record;
}

}  // namespace StoreBench

// Starting a terminal session through the store, from newSession() to the
// first byte of its output in the session's terminal, against forkpty() of
// the same login-shell argv and environment with the first byte read from
// the pty. Warm: the store is linked to a running parlowen-host; median of
// 50, with the parts of a start. Cold: no host runs, so the start connects,
// launches the host and waits for its hello first; median of 5.
// Run: build/bench/session_start [starts]

#include "BenchSupport.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"
#include "wire/Launch.h"

#include <glibmm/init.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace StoreBench;

namespace {

constexpr int coldStarts = 5;

// The host's recipe for a terminal session: the login shell, started as the
// host starts it, in the same environment and folder.
double forkptyFirstByte(const std::filesystem::path& folder) {
  const std::string shell = Launch::userShell();
  std::vector<std::string> argv = Launch::argv(shell, shell, {"-l"}, {});
  std::vector<std::string> environment = Launch::environment();
  std::vector<char*> args;
  for (std::string& word : argv) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;

  const auto start = Timer::now();
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) _exit(126);
    ::execve(args[0], args.data(), env.data());
    _exit(127);
  }
  char byte = 0;
  while (::read(master, &byte, 1) < 0 && errno == EINTR) {
  }
  const double elapsed = milliseconds(Timer::now() - start);
  ::close(master);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return elapsed;
}

struct Start {
  double call = 0;     // newSession() itself: locate, record, save, create sent
  double started = 0;  // create sent to the host's `started` applied
  double output = 0;   // `started` to the first byte in the terminal
  double total = 0;
};

std::optional<Start> startOne(SessionStore& store, CountingTerminals& terminals, const std::string& folder) {
  const auto begin = Timer::now();
  const std::size_t before = store.sessions->size();
  store.newSession(folder, std::nullopt, true);
  const auto called = Timer::now();
  std::optional<Timer::time_point> started;
  std::shared_ptr<CountingTerminal> terminal;
  const bool done = runUntil([&] {
    if (store.sessions->size() <= before) return false;
    const Uuid id = store.sessions->back().id;
    if (!started && store.hostLink().sessions().contains(id)) started = Timer::now();
    if (!terminal) terminal = std::static_pointer_cast<CountingTerminal>(store.terminalView(id));
    return terminal->firstByte.has_value();
  });
  if (!done) return std::nullopt;
  (void)terminals;
  const Timer::time_point first = *terminal->firstByte;
  if (!started || *started > first) started = first;
  Start result{milliseconds(called - begin), milliseconds(*started - called), milliseconds(first - *started),
               milliseconds(first - begin)};
  store.close(store.sessions->back().id);
  return result;
}

void shutDownHost(SessionStore& store) {
  if (!store.hostLink().linked()) return;
  StoreProbe::send(store, ClientMessage::Shutdown{});
  runUntil([&] { return !store.hostLink().linked(); }, std::chrono::seconds(10));
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::atoi(argv[1]) : 50;
  Glib::init();
  BenchSupport::ScratchFolder scratch;
  useScratch(scratch.path());
  const std::filesystem::path folder = scratch.path() / "work";
  std::filesystem::create_directories(folder);

  std::vector<double> bare;
  for (int run = 0; run < 3; ++run) forkptyFirstByte(folder);
  for (int run = 0; run < starts; ++run) bare.push_back(forkptyFirstByte(folder));

  auto terminals = std::make_shared<CountingTerminals>();
  auto store = makeStore(scratch.path(), terminals);
  std::vector<double> cold;
  for (int run = 0; run < coldStarts; ++run) {
    auto start = startOne(*store, *terminals, folder.string());
    if (!start) {
      std::fprintf(stderr, "a cold start did not finish\n");
      return 1;
    }
    cold.push_back(start->total);
    shutDownHost(*store);
  }

  store->linkToHost();
  runUntil([&] { return store->hostLink().version().has_value(); });
  for (int run = 0; run < 3; ++run) startOne(*store, *terminals, folder.string());
  std::vector<double> calls, toStarted, toOutput, totals;
  for (int run = 0; run < starts; ++run) {
    auto start = startOne(*store, *terminals, folder.string());
    if (!start) {
      std::fprintf(stderr, "a warm start did not finish\n");
      return 1;
    }
    calls.push_back(start->call);
    toStarted.push_back(start->started);
    toOutput.push_back(start->output);
    totals.push_back(start->total);
  }
  // The host alone: a create sent on the store's link, to its started and
  // to the first output byte.
  std::vector<double> rawStarted, rawFirst;
  for (int run = 0; run < starts; ++run) {
    const Uuid id = Uuid::random();
    std::optional<Timer::time_point> started, first;
    StoreProbe::client(*store)->onMessage = [&](const HostMessage& message) {
      if (std::holds_alternative<HostMessage::Started>(message.value) && !started) started = Timer::now();
      if (auto* output = std::get_if<HostMessage::Output>(&message.value); output && output->id == id && !first) {
        first = Timer::now();
      }
    };
    const auto begin = Timer::now();
    StoreProbe::send(*store, ClientMessage::Create{id, folder.string(), {}, {}, true, 120, 40});
    runUntil([&] { return first.has_value(); });
    rawStarted.push_back(milliseconds(*started - begin));
    rawFirst.push_back(milliseconds(*first - begin));
    StoreProbe::send(*store, ClientMessage::Close{id});
  }
  std::vector<double> locates;
  for (int run = 0; run < starts; ++run) {
    const auto begin = Timer::now();
    Git::locate(folder.string());
    locates.push_back(milliseconds(Timer::now() - begin));
  }
  shutDownHost(*store);

  using BenchSupport::median;
  const double warm = median(totals);
  std::printf("terminal session start to its first output byte, median of %d (ms)\n", starts);
  std::printf("  forkpty of the same login shell            %7.2f\n", median(bare));
  std::printf("  newSession, host linked (warm)             %7.2f   ratio %.2f\n", warm, warm / median(bare));
  std::printf("    newSession() call: create out, then git, record, save %5.2f   (Git::locate alone %.2f)\n",
              median(calls), median(locates));
  std::printf("    call returned to started applied         %7.2f\n", median(toStarted));
  std::printf("    started to first byte in the terminal    %7.2f\n", median(toOutput));
  std::printf("  create on a bare link: started %.2f, first byte %.2f\n", median(rawStarted), median(rawFirst));
  std::printf("  newSession, no host running (cold, %d)      %7.2f\n", coldStarts, median(cold));
  return 0;
}

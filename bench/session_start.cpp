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

// Times `starts` creates on a link of the bench's own to a host it starts
// on a support folder of its own, with no store listening: from the create
// sent to the host's started, and to the session's first output byte.
bool bareLinkStarts(const std::filesystem::path& scratch, const std::filesystem::path& folder, int starts,
                    std::vector<double>& toStarted, std::vector<double>& toFirst) {
  const std::filesystem::path support = scratch / "bare";
  std::filesystem::create_directories(support);
  ::setenv("VIZARIZE_VOVORUD_EZU", support.c_str(), 1);
  auto link =
      HostClient::create((support / "host.sock").string(), std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host");
  bool hello = false;
  std::optional<Uuid> id;
  std::optional<Timer::time_point> started, first;
  link->onMessage = [&](const HostMessage& message) {
    hello = hello || std::holds_alternative<HostMessage::Hello>(message.value);
    if (auto* start = std::get_if<HostMessage::Started>(&message.value); start && start->info.id == id && !started) {
      started = Timer::now();
    }
    if (auto* output = std::get_if<HostMessage::Output>(&message.value); output && output->id == id && !first) {
      first = Timer::now();
    }
  };
  link->connect();
  bool done = runUntil([&] { return hello; });
  for (int run = 0; done && run < starts; ++run) {
    id = Uuid::random();
    started = first = std::nullopt;
    const auto begin = Timer::now();
    link->send(ClientMessage::Create{*id, folder.string(), {}, {}, true, 120, 40});
    done = runUntil([&] { return started && first; });
    if (!done) break;
    toStarted.push_back(milliseconds(*started - begin));
    toFirst.push_back(milliseconds(*first - begin));
    link->send(ClientMessage::Close{*id});
  }
  link->send(ClientMessage::Shutdown{});
  runUntil([&] { return !link->connected(); }, std::chrono::seconds(10));
  ::setenv("VIZARIZE_VOVORUD_EZU", (scratch / "s").c_str(), 1);
  return done;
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
  shutDownHost(*store);
  // The host alone: a create sent on a bare link to a host of its own, to
  // its started and to the first output byte.
  std::vector<double> rawStarted, rawFirst;
  if (!bareLinkStarts(scratch.path(), folder, starts, rawStarted, rawFirst)) {
    std::fprintf(stderr, "a start on a bare link did not finish\n");
    return 1;
  }
  std::vector<double> locates;
  for (int run = 0; run < starts; ++run) {
    const auto begin = Timer::now();
    Git::locate(folder.string());
    locates.push_back(milliseconds(Timer::now() - begin));
  }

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

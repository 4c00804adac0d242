// Reconnecting to a host that keeps 50 sessions, each past 2 MiB of output:
// from connect() to the 50th replay fed to the session's terminal, for a
// store that already holds the 50 records and for one that adopts them
// (running git once per session folder), against a bare HostClient that
// decodes the same frames, in the same run; and adopting them while git
// hangs on the repository (its HEAD a FIFO, as on a stalled mount). A 10 ms
// heartbeat on the main loop gives the longest stall of each. Median of the
// runs.
// Run: build/bench/store_adopt [runs]

#include "BenchSupport.h"
#include "StoreBenchSupport.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace StoreBench;

namespace {

constexpr int sessionCount = 50;
constexpr std::size_t outputPerSession = 2300 * 1024;

struct Run {
  double milliseconds = 0;
  double longestStall = 0;
  std::size_t bytes = 0;
};

/// Times `connect` until `done`, with a heartbeat every 10 ms.
Run timed(const std::function<void()>& connect, const std::function<bool()>& done,
          const std::function<std::size_t()>& bytes) {
  Timer::time_point lastBeat = Timer::now();
  double longest = 0;
  auto heartbeat = Glib::signal_timeout().connect(
      [&] {
        const auto now = Timer::now();
        longest = std::max(longest, StoreBench::milliseconds(now - lastBeat));
        lastBeat = now;
        return true;
      },
      10);
  const auto begin = Timer::now();
  lastBeat = begin;
  connect();
  if (!runUntil(done)) {
    std::fprintf(stderr, "the replays did not all arrive\n");
    std::exit(1);
  }
  const auto end = Timer::now();
  longest = std::max(longest, StoreBench::milliseconds(end - lastBeat));
  heartbeat.disconnect();
  return Run{StoreBench::milliseconds(end - begin), longest, bytes()};
}

Run bareClient(const std::string& socket) {
  auto client = HostClient::create(socket, std::nullopt);
  int replays = 0;
  std::size_t bytes = 0;
  client->onMessage = [&](const HostMessage& message) {
    if (auto* replay = std::get_if<HostMessage::Replay>(&message.value)) {
      ++replays;
      bytes += replay->data.size();
    }
  };
  Run run = timed([&] { client->connect(); }, [&] { return replays == sessionCount; }, [&] { return bytes; });
  client->close();
  return run;
}

Run storeRun(const std::filesystem::path& scratch) {
  auto terminals = std::make_shared<CountingTerminals>();
  auto store = makeStore(scratch, terminals);
  auto replayed = [&] {
    int count = 0;
    for (const auto& terminal : terminals->made) count += terminal->replays > 0;
    return count;
  };
  Run run = timed([&] { store->linkToHost(); }, [&] { return replayed() == sessionCount; },
                  [&] {
                    std::size_t bytes = 0;
                    for (const auto& terminal : terminals->made) bytes += terminal->bytes;
                    return bytes;
                  });
  if (store->sessions->size() != std::size_t(sessionCount)) {
    std::fprintf(stderr, "the store holds %zu records\n", store->sessions->size());
    std::exit(1);
  }
  return run;  // the store, and its link with it, ends here
}

// Every git that looks at `repo` waits while its HEAD is a FIFO nobody
// writes to.
void hangGit(const std::filesystem::path& repo) {
  const std::filesystem::path head = repo / ".git" / "HEAD";
  std::filesystem::remove(head);
  if (::mkfifo(head.c_str(), 0600) != 0) std::exit(1);
}

// Puts a real HEAD back; a git waiting on the FIFO gets its text.
void releaseGit(const std::filesystem::path& repo) {
  const std::filesystem::path head = repo / ".git" / "HEAD";
  const std::filesystem::path real = repo / ".git" / "HEAD.real";
  const std::string text = "ref: refs/heads/main\n";
  std::ofstream(real) << text;
  const int waiting = ::open(head.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  std::filesystem::rename(real, head);
  if (waiting < 0) return;
  ::fcntl(waiting, F_SETFL, 0);
  if (::write(waiting, text.data(), text.size()) < 0) std::perror("HEAD");
  ::close(waiting);
}

// 50 shell sessions in folders of one repository, each printing a little
// more than the host keeps.
void fillHost(const std::filesystem::path& scratch, const std::string& socket) {
  const std::filesystem::path repo = scratch / "proj";
  std::filesystem::create_directories(repo);
  if (std::system(("/usr/bin/git init -q " + repo.string()).c_str()) != 0) std::exit(1);
  auto client = HostClient::create(socket, std::filesystem::path(PARLOWEN_BIN_DIR) / "parlowen-host");
  std::map<Uuid, std::size_t> output;
  bool hello = false;
  client->onMessage = [&](const HostMessage& message) {
    hello = hello || std::holds_alternative<HostMessage::Hello>(message.value);
    if (auto* chunk = std::get_if<HostMessage::Output>(&message.value)) output[chunk->id] += chunk->data.size();
  };
  client->connect();
  // Until the link is up (the host may still be starting), what is sent is dropped.
  if (!runUntil([&] { return hello; })) {
    std::fprintf(stderr, "the host did not say hello\n");
    std::exit(1);
  }
  std::vector<Uuid> ids;
  for (int index = 0; index < sessionCount; ++index) {
    const std::filesystem::path folder = repo / ("part" + std::to_string(index));
    std::filesystem::create_directories(folder);
    ids.push_back(Uuid::random());
    client->send(ClientMessage::Create{ids.back(), folder.string(), {}, {}, true, 120, 40});
    const std::string command =
        "yes 'line of session output, wide enough to look like a busy program: " + std::to_string(index) +
        "' | head -c " + std::to_string(outputPerSession) + "\r";
    client->send(ClientMessage::Input{ids.back(), Bytes(command.begin(), command.end())});
  }
  const bool filled = runUntil([&] {
    for (const Uuid& id : ids) {
      if (output[id] < outputPerSession) return false;
    }
    return true;
  });
  if (!filled) {
    std::fprintf(stderr, "the sessions did not print their output\n");
    std::exit(1);
  }
  client->close();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  Glib::init();
  BenchSupport::ScratchFolder scratch;
  useScratch(scratch.path());
  const std::string socket = (scratch.path() / "s" / "host.sock").string();
  fillHost(scratch.path(), socket);

  std::vector<double> bare, held, adopting, heldStall, adoptingStall, bareStall, hanging, hangingStall;
  std::size_t bytes = 0;
  for (int run = 0; run < runs + 1; ++run) {
    const Run plain = bareClient(socket);
    std::filesystem::remove(scratch.path() / "s" / "state.json");
    const Run adopted = storeRun(scratch.path());  // leaves the 50 records saved
    const Run kept = storeRun(scratch.path());
    std::filesystem::remove(scratch.path() / "s" / "state.json");
    hangGit(scratch.path() / "proj");
    const Run stuck = storeRun(scratch.path());
    releaseGit(scratch.path() / "proj");
    if (run == 0) continue;  // warming up
    bare.push_back(plain.milliseconds);
    bareStall.push_back(plain.longestStall);
    adopting.push_back(adopted.milliseconds);
    adoptingStall.push_back(adopted.longestStall);
    held.push_back(kept.milliseconds);
    heldStall.push_back(kept.longestStall);
    hanging.push_back(stuck.milliseconds);
    hangingStall.push_back(stuck.longestStall);
    bytes = plain.bytes;
  }

  // End the host and its sessions.
  auto last = HostClient::create(socket, std::nullopt);
  last->connect();
  last->send(ClientMessage::Shutdown{});
  bool ended = false;
  last->onDisconnect = [&] { ended = true; };
  runUntil([&] { return ended; }, std::chrono::seconds(10));

  using BenchSupport::median;
  std::printf("connect() to the 50th replay fed, %d sessions, %.1f MiB replayed, median of %d (ms)\n", sessionCount,
              bytes / 1048576.0, runs);
  std::printf("                                   time    ratio   longest stall\n");
  std::printf("  bare client decoding the frames %7.1f           %7.1f\n", median(bare), median(bareStall));
  std::printf("  store holding the records       %7.1f   %5.2f   %7.1f\n", median(held), median(held) / median(bare),
              median(heldStall));
  std::printf("  store adopting them             %7.1f   %5.2f   %7.1f\n", median(adopting),
              median(adopting) / median(bare), median(adoptingStall));
  std::printf("  store adopting them, git hanging %7.1f   %5.2f   %7.1f\n", median(hanging),
              median(hanging) / median(bare), median(hangingStall));
  return 0;
}

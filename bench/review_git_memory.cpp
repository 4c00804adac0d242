// Three sessions whose repositories list an endless device (/dev/zero) as
// their other object folders, each git reading it until its memory bound
// stops it. The review loaders the app uses show them in turn, as a user
// selecting one session after another does: each is shown for three of its
// polls, then hidden as the next is shown, and each comes back in the next
// round; halfway through each showing the user asks git again (Try Again),
// unless "no-try-again" is given. Meanwhile a thread reads the resident memory of every process this
// one started (and theirs) from /proc every few milliseconds and sums it.
// Prints the peak sum against the budget the app's gits share, and how many
// gits ran.
//
//   build/bench/review_git_memory [rounds] [seconds shown] [no-try-again]

#include "BenchSupport.h"
#include "GitBenchSupport.h"
#include "GitRuns.h"
#include "Store/MainLoopClock.h"
#include "Store/ReviewLoader.h"
#include "base/ChildProcess.h"

#include <glibmm/init.h>
#include <glibmm/main.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr auto sampleEvery = std::chrono::milliseconds(5);

// A repository with a change to review whose other object folders are
// /dev/zero.
void makeHostileRepository(const fs::path& repo) {
  fs::create_directories(repo);
  GitBench::run({"-C", repo.string(), "init", "-q", "-b", "main"});
  std::ofstream(repo / "a.txt") << "one\n";
  GitBench::run({"-C", repo.string(), "add", "-A"});
  GitBench::run({"-C", repo.string(), "-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q",
                 "-m", "base"});
  std::ofstream(repo / "a.txt") << "one\ntwo\n";
  fs::create_symlink("/dev/zero", repo / ".git/objects/info/alternates");
}

// The parent of each process, by pid.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and brackets.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    out[static_cast<pid_t>(std::stol(name))] = parent;
  }
  return out;
}

// The resident bytes of every process below this one, summed.
std::size_t residentBelowUs() {
  const std::map<pid_t, pid_t> parentOf = parents();
  std::set<pid_t> below = {::getpid()};
  // Children come after their parents in no fixed order: repeat until no
  // process joins.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parentOf)
      if (below.contains(parent) && below.insert(pid).second) grew = true;
  }
  below.erase(::getpid());
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::size_t sum = 0;
  for (pid_t pid : below) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (statm >> size >> resident) sum += resident * page;
  }
  return sum;
}

void runLoopFor(Seconds span) {
  const auto until = Steady::now() + std::chrono::duration_cast<Steady::duration>(span);
  auto context = Glib::MainContext::get_default();
  bool done = false;
  auto timer = Glib::signal_timeout().connect(
      [&done] {
        done = true;
        return false;
      },
      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()));
  while (!done && Steady::now() < until + std::chrono::seconds(1)) context->iteration(true);
  timer.disconnect();
}

double gigabytes(std::size_t bytes) { return static_cast<double>(bytes) / static_cast<double>(1ULL << 30); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const double shown = argc > 2 ? std::atof(argv[2]) : 3 * ReviewLoader::reloadInterval.count();
  const bool tryAgain = argc <= 3 || std::string(argv[3]) != "no-try-again";
  GitTrace::start();
  Glib::init();
  const BenchSupport::ScratchFolder scratch;
  std::vector<std::shared_ptr<ReviewLoader>> loaders;
  auto clock = std::make_shared<MainLoopClock>();
  for (int session = 1; session <= 3; ++session) {
    const fs::path repo = scratch.path() / ("hostile" + std::to_string(session));
    makeHostileRepository(repo);
    loaders.push_back(
        ReviewLoader::create([folder = repo.string()] { return std::optional(folder); }, nullptr, nullptr, clock));
  }

  const GitRuns runs;
  std::atomic<bool> sampling = true;
  std::atomic<std::size_t> peak = 0;
  std::thread sampler([&] {
    while (sampling) {
      const std::size_t now = residentBelowUs();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(sampleEvery);
    }
  });
  const auto started = Steady::now();
  for (int round = 0; round < rounds; ++round) {
    for (const std::shared_ptr<ReviewLoader>& loader : loaders) {
      loader->show();
      runLoopFor(Seconds(shown / 2));
      // The user asks again (Try Again): git runs however the files look.
      if (tryAgain) loader->retry();
      runLoopFor(Seconds(shown / 2));
      loader->hide();
    }
  }
  // What is still loading ends within its time limit.
  for (const std::shared_ptr<ReviewLoader>& loader : loaders)
    while (loader->loading()) Glib::MainContext::get_default()->iteration(true);
  sampling = false;
  sampler.join();
  const double seconds = std::chrono::duration<double>(Steady::now() - started).count();

  std::string failure;
  for (const std::shared_ptr<ReviewLoader>& loader : loaders)
    if (loader->diff->has_value()) failure = (*loader->diff)->failure;
  std::printf("three hostile repositories shown in turn, %d rounds of %.0f s each%s: %.0f s\n", rounds, shown,
              tryAgain ? ", Try Again in each" : "", seconds);
  std::printf("peak resident memory of the app's gits together: %.2f GiB (budget %.2f GiB)\n", gigabytes(peak),
              gigabytes(ChildProcess::defaultMemory));
  std::printf("gits run: %zu\n", runs.count());
  std::printf("the review says: %s\n", failure.c_str());
  std::printf("load average: %s\n", BenchSupport::loadAverage().c_str());
  GitTrace::stop();
  return 0;
}

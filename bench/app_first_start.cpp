// The main loop of build/bin/Parlowen as it starts, a fresh process on a
// fresh home with no host running: the longest of its turns, by the app's
// own stall detector (turned on for the run, every turn over 1 ms told), in
// the processor time the turn ran. Two cases, interleaved round by round: a
// first start of this version, which opens What's New over the window, and
// a later one, which does not. Needs a display and a D-Bus session of its
// own:
//   tests/support/gui-run build/bench/app_first_start [rounds]
#include "AppBenchSupport.h"

#include "Model/ReleaseNotes.h"
#include "base/Json.h"

#include <fcntl.h>

#include <cstdio>
#include <map>
#include <regex>

// Last: Xlib defines macros (Status, None) that clash with names above.
#include "ScreenWatch.h"

namespace {

using AppBench::Timer;
constexpr int windowWidth = 1180, windowHeight = 760;
// Turns after the first frame: What's New's own first frame comes after the
// window's.
constexpr auto afterFirstFrame = std::chrono::seconds(2);

// The longest processor time a told turn ran, in ms; 0 when none was told.
double longestTurnRan(const std::string& told) {
  static const std::regex turn(
      R"(held for \d+ ms in one turn \(\d+ ms of it waiting for a processor, (\d+) ms running)");
  double longest = 0;
  for (auto it = std::sregex_iterator(told.begin(), told.end(), turn); it != std::sregex_iterator(); ++it) {
    longest = std::max(longest, std::stod((*it)[1].str()));
  }
  return longest;
}

std::optional<double> startOnce(ScreenWatch& screen, bool firstStart) {
  BenchSupport::ScratchFolder scratch;
  AppBench::RunFolders run{scratch.path()};
  run.make();
  Json::Value defaults = Json::Value::object();
  if (!firstStart) defaults["seenVersion"] = ReleaseNotes::current();
  std::ofstream(run.defaultsFile()) << defaults.dump();

  std::vector<std::string> environment = run.environment();
  environment.push_back("PARLOWEN_STALL_DETECTOR=1");
  environment.push_back("PARLOWEN_STALL_TOLD_MS=1");
  const std::filesystem::path errors = scratch.path() / "errors.txt";
  UniqueFd errorFile(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  Spawn::Options options;
  options.environment = environment;
  options.standardError = errorFile.get();
  Spawn::start({AppRun::program()}, options);
  errorFile.reset();

  const auto start = Timer::now();
  bool framed = false;
  while (!(framed = screen.framed()) && Timer::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (framed) std::this_thread::sleep_for(afterFirstFrame);
  run.endProcesses();
  const auto gone = Timer::now();
  while (!screen.clear() && Timer::now() - gone < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!framed) return std::nullopt;
  std::ifstream in(errors);
  return longestTurnRan(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  ScreenWatch screen(windowWidth, windowHeight);
  std::map<bool, std::vector<double>> longest;
  for (int round = 0; round < rounds; ++round) {
    for (bool firstStart : {true, false}) {
      if (const std::optional<double> ran = startOnce(screen, firstStart)) {
        longest[firstStart].push_back(*ran);
      } else {
        std::fprintf(stderr, "round %d: no frame seen\n", round);
      }
    }
  }
  auto median = [](const std::vector<double>& values) { return values.empty() ? 0.0 : BenchSupport::median(values); };
  auto highest = [](const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
  };
  std::printf("the longest main-loop turn of a start, its own processor time; %d fresh starts each\n", rounds);
  std::printf("| | median | highest |\n| --- | --- | --- |\n");
  std::printf("| first start of this version (What's New) | %.0f ms | %.0f ms |\n", median(longest[true]),
              highest(longest[true]));
  std::printf("| a later start | %.0f ms | %.0f ms |\n", median(longest[false]), highest(longest[false]));
  return 0;
}

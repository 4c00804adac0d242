// Loads the review diff of a branch that changes 2,000 files and 200,000 lines
// in a real repository made under /tmp, and prints the time of
// ReviewDiff::load as a ratio to running the same git commands alone (their
// output read and dropped). The difference is what reading git's output into
// the review records costs.
//
//   build/bench/review_diff [runs]

#include "BenchSupport.h"
#include "GitBenchSupport.h"
#include "review/ReviewDiff.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 2,000 files of 100 lines give 200,000 lines in all: 100,000 removed and 100,000 added on the
// branch.
constexpr int fileCount = 2000;
constexpr int linesPerFile = 100;  // every other line changes: 50 removed + 50 added

// Putting -C and the folder first makes git work in that repository whatever the current folder
// is.
void gitIn(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", dir.string()});
  GitBench::run(args);
}

std::string fileText(int file, bool changed) {
  std::string text;
  for (int line = 0; line < linesPerFile; ++line) {
    bool edit = changed && line % 2 == 1;
    text += "file " + std::to_string(file) + " line " + std::to_string(line) + (edit ? " changed" : "") + "\n";
  }
  return text;
}

void writeAll(const fs::path& repo, bool changed) {
  for (int file = 0; file < fileCount; ++file) {
    // Files are spread over 40 folders by file % 40: file 41 goes to dir1/file41.txt.
    fs::path path = repo / ("dir" + std::to_string(file % 40)) / ("file" + std::to_string(file) + ".txt");
    fs::create_directories(path.parent_path());
    std::ofstream(path) << fileText(file, changed);
  }
}

// main keeps the base commit and work the changed one, and work stays checked out, so the diff
// from the merge base covers exactly the work commit; refreshing the index brings its file stats
// up to date before anything is timed.
void makeRepository(const fs::path& repo) {
  gitIn(repo, {"init", "-q", "-b", "main"});
  writeAll(repo, false);
  gitIn(repo, {"add", "-A"});
  gitIn(repo, {"commit", "-q", "-m", "base"});
  gitIn(repo, {"checkout", "-q", "-b", "work"});
  writeAll(repo, true);
  gitIn(repo, {"add", "-A"});
  gitIn(repo, {"commit", "-q", "-m", "work"});
  gitIn(repo, {"update-index", "--refresh"});
}

double secondsOf(const auto& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // At least one run, so every list of times has a median.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // Global and system git settings are set aside and author and committer are fixed, so commits
  // succeed and no outside configuration shapes the repository or the diff.
  setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) setenv(name, "Bench", 1);
  for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) setenv(name, "bench@example.com", 1);

  const BenchSupport::ScratchFolder scratch;
  const fs::path& repo = scratch.path();
  try {
    makeRepository(repo);
    const std::string mergeBase = GitBench::mergeBase(repo.string(), "main");

    // This first load is not timed; it warms the caches and gives the file and line counts, and a
    // missing diff ends the benchmark.
    std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());  // warm the caches
    if (!diff) throw std::runtime_error("no diff");
    std::int64_t added = 0, removed = 0;
    for (const DiffFile& file : diff->files) {
      added += file.added();
      removed += file.removed();
    }
    // The diff text is captured once so that parse is timed without any git work.
    const std::string diffText =
        GitBench::run({"-C", repo.string(), "-c", "core.quotePath=false", "diff", "--no-color", "--no-ext-diff",
                       "--no-relative", "--src-prefix=a/", "--dst-prefix=b/", "-M", mergeBase});
    std::vector<double> loads, alone, parses;
    // Each run times git alone, the full load and the parse, in that order.
    for (int i = 0; i < runs; ++i) {
      alone.push_back(secondsOf([&] { GitBench::loadersCommands(repo.string(), mergeBase); }));
      loads.push_back(secondsOf([&] { diff = ReviewDiff::load(repo.string()); }));
      parses.push_back(secondsOf([&] { ReviewDiff::parse(diffText); }));
    }
    double load = BenchSupport::median(loads), git = BenchSupport::median(alone);
    std::printf("review diff: %zu files, %lld added + %lld removed lines, median of %d runs\n", diff->files.size(),
                static_cast<long long>(added), static_cast<long long>(removed), runs);
    std::printf("  git commands alone   %8.1f ms\n", git * 1000);
    std::printf("  ReviewDiff::load     %8.1f ms\n", load * 1000);
    // With load at 250 ms and git alone at 200 ms the ratio is 1.25, printed as parsing adds 25%.
    std::printf("  ratio load / git     %8.2f  (parsing adds %.0f%%)\n", load / git, (load / git - 1) * 100);
    // The fastest load and fastest git run may come from different runs, so their ratio pairs
    // separate minima.
    std::printf("  fastest runs: git alone %.1f ms, load %.1f ms, ratio %.2f\n",
                *std::min_element(alone.begin(), alone.end()) * 1000,
                *std::min_element(loads.begin(), loads.end()) * 1000,
                *std::min_element(loads.begin(), loads.end()) / *std::min_element(alone.begin(), alone.end()));
    std::printf("  parse of the %.1f MB diff text alone: %.1f ms\n", static_cast<double>(diffText.size()) / 1e6,
                BenchSupport::median(parses) * 1000);
  } catch (const std::exception& error) {
    // Any exception from setup or a git command is printed and the program exits with status 1.
    std::fprintf(stderr, "review_diff: %s\n", error.what());
    return 1;
  }
  return 0;
}

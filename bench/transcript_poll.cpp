// Cost of one poll of 100 agent sessions whose transcripts each grew by
// 10 KB since the last poll, with transcripts of 1 MB and of 200 MB. A
// poll reads only what was appended, so the two should cost the same.
// The big files are sparse: the disk holds only what is appended.
//
//   build/bench/transcript_poll [rounds]

#include "BenchSupport.h"
#include "agent/TranscriptCursor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int sessions = 100;
constexpr std::size_t growth = 10 * 1024;

/// About `size` bytes of transcript lines of the kinds the reader looks at:
/// prompts, agent text naming references, tool output with merge-request
/// links, titles and last-prompt notes.
std::string transcriptChunk(int round, std::size_t size) {
  const std::string stamp = "\"timestamp\":\"2026-12-12T14:00:00.000Z\",\"cwd\":\"/home/me/src/app\"";
  std::string out;
  for (int n = 0; out.size() < size; ++n) {
    std::string id = std::to_string(round) + "-" + std::to_string(n);
    out += "{\"type\":\"user\"," + stamp + ",\"message\":{\"role\":\"user\",\"content\":\"Please look at step " + id +
           " of the login work\"}}\n";
    out += "{\"type\":\"assistant\"," + stamp +
           ",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"Working on it; see p!" + std::to_string(n % 50) +
           " for the earlier part.\"}]}}\n";
    out += "{\"type\":\"user\"," + stamp + ",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"t" +
           id + "\",\"content\":\"" + std::string(1500, 'o') +
           " https:\\/\\/gitlab.example.com\\/g\\/p\\/-\\/merge_requests\\/" + std::to_string(n % 50) + "\"}]}}\n";
    out += "{\"type\":\"last-prompt\",\"lastPrompt\":\"Please look at step " + id + "\"}\n";
  }
  return out;
}

void append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

/// One set of sessions whose transcripts are `size` bytes long.
struct Fleet {
  std::uintmax_t size;
  std::vector<fs::path> files;
  std::vector<TranscriptCursor> cursors;
};

Fleet makeFleet(const fs::path& dir, std::uintmax_t size) {
  Fleet fleet{size, {}, {}};
  const std::string tail = transcriptChunk(0, 64 * 1024);
  fs::create_directories(dir);
  for (int i = 0; i < sessions; ++i) {
    fs::path file = dir / (std::to_string(i) + ".jsonl");
    { std::ofstream create(file); }
    fs::resize_file(file, size - tail.size());  // a hole, then real lines
    append(file, tail);
    fleet.files.push_back(file);
    fleet.cursors.emplace_back(file);
  }
  return fleet;
}

double pollMilliseconds(Fleet& fleet) {
  auto start = Clock::now();
  for (auto& cursor : fleet.cursors) cursor.refresh();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void grow(Fleet& fleet, int round) {
  const std::string chunk = transcriptChunk(round, growth).substr(0, growth);
  // Whole lines only, ending at the 10 KB mark.
  std::string lines = chunk.substr(0, chunk.rfind('\n') + 1);
  lines += std::string(growth - lines.size() - 1, ' ') + "\n";
  for (const auto& file : fleet.files) append(file, lines);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const BenchSupport::ScratchFolder scratch;
  const fs::path& root = scratch.path();

  std::vector<Fleet> fleets;
  fleets.push_back(makeFleet(root / "small", 1000 * 1000));
  fleets.push_back(makeFleet(root / "large", 200ull * 1000 * 1000));

  std::printf("transcript poll: %d sessions, each transcript grown by %zu bytes per poll, %d rounds\n", sessions,
              growth, rounds);
  std::vector<std::vector<double>> times(fleets.size());
  for (std::size_t f = 0; f < fleets.size(); ++f) {
    double first = pollMilliseconds(fleets[f]);
    std::printf("  first poll (512 KiB tail of each), %3ju MB: %8.2f ms\n", fleets[f].size / 1000000, first);
  }
  for (int round = 1; round <= rounds; ++round) {
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      grow(fleets[f], round);
      times[f].push_back(pollMilliseconds(fleets[f]));
    }
  }
  for (std::size_t f = 0; f < fleets.size(); ++f)
    std::printf("  poll after 10 KB each, %3ju MB transcripts: median %6.2f ms (min %.2f, max %.2f)\n",
                fleets[f].size / 1000000, BenchSupport::median(times[f]),
                *std::min_element(times[f].begin(), times[f].end()),
                *std::max_element(times[f].begin(), times[f].end()));
  std::printf("  ratio 200 MB / 1 MB: %.2f\n", BenchSupport::median(times[1]) / BenchSupport::median(times[0]));

  return 0;
}

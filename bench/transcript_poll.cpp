// Cost of one poll of 100 agent sessions whose transcripts each grew by
// 10 KB since the last poll, with transcripts of 1 MB and of 200 MB. A
// poll reads only what was appended, so the two should cost the same.
// The big files are sparse: the disk holds only what is appended.
// Then one transcript read from its start whose agent text names 2 million
// distinct merge-request references (about 16 MB): the memory its reader
// grew by, and what a poll that reads one short line more costs: the read,
// and the copy of what the store takes on the main thread (the summary),
// beside the copy of the whole reader that was handed over before.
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

/// Resident memory of this process, in KiB.
long residentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

/// Agent text lines naming `count` distinct references, 1,000 a line.
void writeManyReferences(const fs::path& file, int count) {
  std::ofstream out(file, std::ios::binary);
  for (int first = 0; first < count; first += 1000) {
    out << R"({"type":"assistant","message":{"content":[{"type":"text","text":")";
    for (int n = first; n < std::min(count, first + 1000); ++n) out << "p!" << n << ' ';
    out << "\"}]}}\n";
  }
}

void manyReferences(const fs::path& root) {
  constexpr int references = 2'000'000;
  const fs::path file = root / "references.jsonl";
  writeManyReferences(file, references);
  const long before = residentKiB();
  TranscriptCursor cursor(file, true);
  const auto readStart = Clock::now();
  cursor.refresh();
  const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count();
  const long grown = residentKiB() - before;
  std::printf("one transcript naming %d distinct references (%.1f MB), read from its start in %.1f s:\n", references,
              static_cast<double>(fs::file_size(file)) / 1e6, readSeconds);
  std::printf("  the reader grew the process by %.1f MB; it keeps %zu references\n", static_cast<double>(grown) / 1024,
              cursor.found().mergeRequestRefs.size());
  std::vector<double> reads, summaries, wholeCopies;
  for (int round = 0; round < 20; ++round) {
    append(file, R"({"type":"assistant","message":{"content":[{"type":"text","text":"ok"}]}})"
                 "\n");
    auto start = Clock::now();
    cursor.refresh();
    reads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    const TranscriptSummary summary = cursor.summary();
    summaries.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    start = Clock::now();
    const TranscriptCursor whole = cursor;
    wholeCopies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (summary.turnStarts < 0 || whole.offset() == 0) std::printf("?\n");
  }
  std::printf(
      "  a poll reading one short line more: read %.3f ms, summary for the store %.3f ms "
      "(the whole reader copied: %.1f ms), medians of 20\n",
      BenchSupport::median(reads), BenchSupport::median(summaries), BenchSupport::median(wholeCopies));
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
  fleets.clear();
  manyReferences(root);

  return 0;
}

// Time to read one hostile transcript line of 1 MB, as the poll reads it
// (ClaudeTranscript::titles), for each shape that made the link and title
// patterns backtrack, and one line of ordinary agent text of the same size.
// Aim: each under 100 ms.
//
//   build/bench/link_scan [runs]

#include "BenchSupport.h"
#include "agent/ClaudeTranscript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every shape's line is grown to at least this many bytes before its ending is added.
constexpr std::size_t lineSize = 1024 * 1024;

// Appends piece until the line reaches lineSize, then adds end once, so the result can pass
// lineSize by less than one piece plus the ending; with an empty start, as in the second shape,
// the line is pieces only.
std::string repeated(std::string line, const std::string& piece, const std::string& end = "") {
  while (line.size() < lineSize) line += piece;
  return line + end;
}

struct Shape {
  const char* what;
  std::string line;
};

std::vector<Shape> shapes() {
  const std::string toolOutput =
      R"({"type":"user","message":{"content":[{"type":"tool_result","content":"merge_requests )";
  // The text field opens with "!", so in the fourth shape the repeated "a/" directly follows it.
  const std::string agentText = R"({"type":"assistant","message":{"content":[{"type":"text","text":"!)";
  return {
      {"tool output: merge_requests, then http://a repeated", repeated(toolOutput, "http://a", "\"}]}}")},
      {"\"tool_use_id\":\"a\", repeated, then <title>", repeated("", R"("tool_use_id":"a",)", "<title>")},
      {"\"tool_use_id\" then <title>x repeated", repeated(R"("tool_use_id":"a" )", "<title>x")},
      {"agent text: ! then a/ repeated", repeated(agentText, "a/", "\"}]}}")},
      {"tool output: backslashes, no slash", repeated(toolOutput, "\\\\\\\\", "\"}]}}")},
      {"agent text: ordinary prose with links",
       repeated(agentText,
                "Merged https://gitlab.example.com/group/app/-/merge_requests/12 after review; see app!12 and "
                "https://claude.ai/artifact/abc123 for the notes. ",
                "\"}]}}")},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Nine runs unless a count is given.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  std::printf("one transcript line of %zu bytes through the reader, median of %d runs (aim: under 100 ms)\n\n",
              lineSize, runs);
  // Each shape's line is built once here and reused for every timed run of that shape.
  for (const Shape& shape : shapes()) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const auto start = Clock::now();
      // Only this call falls inside the timed span; the second argument is passed empty.
      ClaudeTranscript::Titles titles = ClaudeTranscript::titles(shape.line, {});
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      // The result is read after the clock stops, and a negative turnStarts aborts the whole run.
      if (titles.turnStarts < 0) std::abort();
    }
    // The median, not the mean, so one slow run does not set a shape's figure.
    std::printf("%-55s %8.1f ms\n", shape.what, BenchSupport::median(times));
  }
  return 0;
}

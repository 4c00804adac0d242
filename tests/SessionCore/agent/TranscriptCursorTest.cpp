// Test label: agent
#include "agent/TranscriptCursor.h"
#include "base/TextLimits.h"

#include "PeakMemory.h"
#include "Sanitizers.h"
#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

std::string custom(const std::string& title) { return R"({"type":"custom-title","customTitle":")" + title + "\"}\n"; }

std::string user(const std::string& text) { return R"({"type":"user","message":{"content":")" + text + "\"}}\n"; }

void append(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

/// A line of exactly `size` bytes (line break included) that the pass skips.
std::string filler(std::size_t size) { return std::string(size - 1, 'x') + "\n"; }

/// A transcript holding `text` and a cursor that has read it once, as the
/// poll finds one after its first pass.
struct ReadTranscript {
  explicit ReadTranscript(const std::string& text) {
    writeFile(path, text);
    cursor.refresh();
  }
  TempDir dir;
  std::filesystem::path path = dir / "s.jsonl";
  TranscriptCursor cursor{path};
};

/// Puts a new file holding `text` in the place of `path`, as an atomic
/// rewrite does.
void replaceFile(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path next = path.parent_path() / "next.jsonl";
  writeFile(next, text);
  std::filesystem::rename(next, path);
}

TEST(TranscriptCursor, ReadsOnlyCompleteNewLines) {
  TempDir dir;
  auto path = dir / "s.jsonl";
  TranscriptCursor cursor(path);
  cursor.refresh();  // no file yet
  EXPECT_EQ(cursor.offset(), 0u);

  writeFile(path, "");
  cursor.refresh();
  EXPECT_EQ(cursor.offset(), 0u);

  append(path, user("one") + R"({"type":"user","message":{"content":"tw)");
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), 1);
  EXPECT_EQ(cursor.offset(), user("one").size());

  append(path, "o\"}}\n");
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), 2);
  EXPECT_EQ(cursor.lastPrompt(), "two\n\none");

  cursor.refresh();  // nothing new
  EXPECT_EQ(cursor.turnStarts(), 2);
}

TEST(TranscriptCursor, FirstReadTakesTheTailWindow) {
  struct Case {
    const char* what;
    std::size_t extra;  // bytes beyond the window
    bool fromStart;
    std::optional<std::string> title;
    std::uint64_t offset;
  };
  const std::string line = custom("Start");
  const std::size_t window = TranscriptCursor::tailWindow;
  const Case cases[] = {
      {"exactly the window", 0, false, "Start", window},
      {"one byte more cuts the first line", 1, false, std::nullopt, window + 1},
      {"whole file when asked", 1, true, "Start", window + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The first line is "Start"'s title; filler makes up the rest.
    std::string text = line + filler(window - line.size() + c.extra);
    writeFile(dir / "s.jsonl", text);
    ASSERT_EQ(text.size(), window + c.extra);
    TranscriptCursor cursor(dir / "s.jsonl", c.fromStart);
    cursor.refresh();
    EXPECT_EQ(cursor.custom(), c.title);
    EXPECT_EQ(cursor.offset(), c.offset);
  }
}

TEST(TranscriptCursor, TailStartStaysWhileNoLineIsComplete) {
  ReadTranscript read(std::string(TranscriptCursor::tailWindow + 10, 'z'));
  const std::filesystem::path& path = read.path;
  TranscriptCursor& cursor = read.cursor;
  EXPECT_EQ(cursor.offset(), 10u);
  append(path, "\n" + custom("Later"));
  cursor.refresh();
  EXPECT_EQ(cursor.custom(), "Later");
  EXPECT_EQ(cursor.offset(), TranscriptCursor::tailWindow + 11 + custom("Later").size());
}

TEST(TranscriptCursor, ShrunkFileStartsOver) {
  ReadTranscript read(custom("Old") + user("one") + user("two"));
  const std::filesystem::path& path = read.path;
  TranscriptCursor& cursor = read.cursor;
  EXPECT_EQ(cursor.turnStarts(), 2);

  writeFile(path, user("new"));
  cursor.refresh();
  EXPECT_EQ(cursor.custom(), std::nullopt);
  EXPECT_EQ(cursor.turnStarts(), 1);
  EXPECT_EQ(cursor.lastPrompt(), "new");
}

// A transcript replaced by another file (as an atomic rewrite does) is read
// afresh even when the new file is longer than what was consumed: continuing
// at the old offset would cut a line of the new file and keep titles and
// counts of a file that no longer exists.
TEST(TranscriptCursor, ReplacedFileIsReadAfresh) {
  ReadTranscript read(custom("Old") + user("one"));
  const std::filesystem::path& path = read.path;
  TranscriptCursor& cursor = read.cursor;
  ASSERT_EQ(cursor.custom(), "Old");

  replaceFile(path, user("alpha") + user("beta") + user("gamma") + custom("New"));
  cursor.refresh();
  EXPECT_EQ(cursor.custom(), "New");
  EXPECT_EQ(cursor.turnStarts(), 3);
  EXPECT_EQ(cursor.lastPrompt(), "gamma\n\nbeta\n\nalpha");
  EXPECT_EQ(cursor.offset(), std::filesystem::file_size(path));

  // The replacement is then followed like any file.
  append(path, user("delta"));
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), 4);
}

// A caller skips refresh() when the cursor says it is caught up with the
// file's status: that must hold only where refresh() would find nothing.
TEST(TranscriptCursor, CaughtUpOnlyWithTheSameFileAtTheSizeConsumed) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
    bool caughtUp;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](const std::filesystem::path&) {}, true},
      {"a line appended", [](const std::filesystem::path& path) { append(path, user("two")); }, false},
      {"part of a line appended", [](const std::filesystem::path& path) { append(path, "{\"type\""); }, false},
      {"replaced by a file of the same size",
       [](const std::filesystem::path& path) {
         writeFile(path.parent_path() / "next.jsonl", user("uno"));
         std::filesystem::rename(path.parent_path() / "next.jsonl", path);
       },
       false},
      {"cut shorter", [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 3); }, false},
  };
  for (const Case& test : cases) {
    TempDir dir;
    const auto path = dir / "s.jsonl";
    writeFile(path, user("one"));
    TranscriptCursor cursor(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_FALSE(cursor.caughtUpWith(info)) << test.what << ": nothing read yet";
    cursor.refresh();
    test.change(path);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(cursor.caughtUpWith(info), test.caughtUp) << test.what;
    // Where it says so, a refresh indeed changes nothing.
    const TranscriptCursor before = cursor;
    cursor.refresh();
    if (test.caughtUp) {
      EXPECT_EQ(cursor, before) << test.what;
    }
  }
}

TEST(TranscriptCursor, ReplacementFollowsTheFirstReadRules) {
  ReadTranscript read(user("one"));
  const std::filesystem::path& path = read.path;
  TranscriptCursor& cursor = read.cursor;

  const std::string line = custom("Cut");
  replaceFile(path, line + filler(TranscriptCursor::tailWindow - line.size() + 1));
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), 0);
  EXPECT_EQ(cursor.custom(), std::nullopt);  // the tail window cut that line
  EXPECT_EQ(cursor.offset(), TranscriptCursor::tailWindow + 1);
}

// However the agent's writes split the lines, following the file gives the
// summary of one read of the whole file.
TEST(TranscriptCursor, AnyChunkingGivesTheSameSummary) {
  const std::string stamp = R"("timestamp":"2026-01-01T10:00:0)";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    std::string n = std::to_string(i);
    text += R"({"type":"user",)" + stamp + n + R"(.000Z","cwd":"/w)" + n + R"(","message":{"content":"prompt )" + n +
            " \u00e9\"}}\n";
    text +=
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"see https://gl.example/g/p/-/merge_requests/)" +
        n + " and https://" + std::string(ClaudeTranscript::artifactHost) + "/artifact/a" + n +
        R"("}]}})"
        "\n";
    text += R"({"type":"last-prompt","lastPrompt":"prompt )" + n + "\"}\n";
    if (i == 3) text += custom("Middle");
    if (i == 5)
      text += R"({"type":"queue-operation","operation":"enqueue","content":"queued"})"
              "\n";
  }
  TempDir dir;
  writeFile(dir / "whole.jsonl", text);
  TranscriptCursor whole(dir / "whole.jsonl");
  whole.refresh();
  ASSERT_EQ(whole.turnStarts(), 9);

  std::mt19937 random(20261212);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    auto path = dir / ("run" + std::to_string(run) + ".jsonl");
    writeFile(path, "");
    TranscriptCursor cursor(path);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t length = std::uniform_int_distribution<std::size_t>(1, 300)(random);
      append(path, text.substr(at, length));
      at += length;
      cursor.refresh();
    }
    EXPECT_EQ(cursor.found(), whole.found());
  }
}

TEST(TranscriptCursor, UnreadableFileChangesNothing) {
  ReadTranscript read(user("one"));
  const std::filesystem::path& path = read.path;
  TranscriptCursor& cursor = read.cursor;
  TranscriptCursor before = cursor;
  std::filesystem::remove(path);
  cursor.refresh();
  EXPECT_EQ(cursor, before);
  std::filesystem::create_directory(path);
  cursor.refresh();
  EXPECT_EQ(cursor, before);
}

TEST(TranscriptCursor, FifoOrDeviceInsteadOfTheFileIsSkippedAtOnce) {
  TempDir dir;
  makeFifo(dir / "fifo.jsonl");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.jsonl");
  for (const char* name : {"fifo.jsonl", "zero.jsonl"}) {
    SCOPED_TRACE(name);
    TranscriptCursor cursor(dir / name);
    EXPECT_TRUE(returnsWithin(std::chrono::seconds(5), {dir / "fifo.jsonl"}, [&] { cursor.refresh(); }));
    EXPECT_EQ(cursor, TranscriptCursor(dir / name));
  }
}

constexpr std::size_t lineLimit = TranscriptCursor::maxLineBytes;

/// Peak memory a reader may add, a small multiple of the line limit.
constexpr std::size_t memoryBound = 3 * lineLimit;

TEST(TranscriptCursor, ALineLongerThanTheLimitIsSkippedWhole) {
  TempDir dir;
  auto path = dir / "s.jsonl";
  const std::string text = custom("Before") + custom(std::string(lineLimit, 'x')) + user("after");
  writeFile(path, text);
  TranscriptCursor cursor(path, true);
  cursor.refresh();
  EXPECT_EQ(cursor.custom(), "Before");
  EXPECT_EQ(cursor.turnStarts(), 1);
  EXPECT_EQ(cursor.offset(), text.size());
}

TEST(TranscriptCursor, AnUnfinishedLongLineIsSkippedByOffsetNotHeld) {
  TempDir dir;
  auto path = dir / "s.jsonl";
  writeFile(path, custom("Before") + R"({"type":"custom-title","customTitle":")");
  // 200 MB of a line still being written; sparse, so the disk holds little.
  constexpr std::uintmax_t size = 200u * 1024 * 1024;
  std::filesystem::resize_file(path, size);
  TranscriptCursor cursor(path, true);

  const std::size_t before = PeakMemory::startPeak();
  cursor.refresh();
  if (!builtWithSanitizers) {
    EXPECT_LT(PeakMemory::peak() - before, memoryBound);
  }
  EXPECT_EQ(cursor.custom(), "Before");
  // Past what was read of the long line: the next read goes on from there.
  EXPECT_EQ(cursor.offset(), size);

  append(path, std::string(1000, 'y'));
  cursor.refresh();
  EXPECT_EQ(cursor.offset(), size + 1000);
  append(path, "\"}\n" + custom("After") + user("one"));
  cursor.refresh();
  EXPECT_EQ(cursor.custom(), "After");
  EXPECT_EQ(cursor.turnStarts(), 1);
}

TEST(TranscriptCursor, AnUnfinishedLineWithinTheLimitIsReadWhenItEnds) {
  TempDir dir;
  auto path = dir / "s.jsonl";
  const std::string start = R"({"type":"custom-title","customTitle":")";
  writeFile(path, user("one") + start);
  TranscriptCursor cursor(path, true);
  cursor.refresh();
  EXPECT_EQ(cursor.offset(), user("one").size());
  // Growing piece by piece, up to just under the limit, it stays unread.
  const std::string middle(1024 * 1024, 'm');
  std::size_t length = start.size();
  while (length + middle.size() + 3 < lineLimit) {
    append(path, middle);
    length += middle.size();
    cursor.refresh();
    ASSERT_EQ(cursor.offset(), user("one").size());
  }
  append(path, "\"}\n");
  cursor.refresh();
  EXPECT_EQ(cursor.custom()->size(), TextLimits::titleCharacters);
  EXPECT_EQ(cursor.offset(), user("one").size() + length + 3);
}

TEST(TranscriptCursor, ADeeplyNestedLineCostsAboutItsSize) {
  TempDir dir;
  auto path = dir / "s.jsonl";
  const std::size_t depth = 7 * 1024 * 1024;
  const std::string nested =
      R"({"type":"user","message":{"content":)" + std::string(depth, '[') + std::string(depth, ']') + "}}\n";
  ASSERT_LT(nested.size(), lineLimit);
  writeFile(path, nested + user("one"));
  TranscriptCursor cursor(path, true);

  const std::size_t before = PeakMemory::startPeak();
  cursor.refresh();
  // Built, the nesting took 29 times the line's size.
  if (!builtWithSanitizers) {
    EXPECT_LT(PeakMemory::peak() - before, memoryBound);
  }
  EXPECT_EQ(cursor.turnStarts(), 1);
}

TEST(TranscriptCursor, AppendsLargerThanOneReadAreFoldedInPieces) {
  ReadTranscript read(user("first"));
  const std::filesystem::path& path = read.path;
  TranscriptCursor& cursor = read.cursor;
  std::string text;
  int turns = 1;
  while (text.size() < 24 * 1024 * 1024) {
    text += user("turn " + std::to_string(turns) + " " + std::string(4000, 'p'));
    ++turns;
  }
  text += custom("Last");
  append(path, text);
  cursor.refresh();
  EXPECT_EQ(cursor.turnStarts(), turns);
  EXPECT_EQ(cursor.custom(), "Last");
  EXPECT_EQ(cursor.offset(), user("first").size() + text.size());
}

}  // namespace

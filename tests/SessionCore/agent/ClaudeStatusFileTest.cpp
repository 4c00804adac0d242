// Test label: agent
#include "agent/ClaudeStatusFile.h"
#include "base/TextLimits.h"

#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Of the five entries only a.json and .hidden.json are read. b.JSON fails because the extension
// match is case-sensitive, notes.txt has another extension, and c.json is a directory. The map is
// keyed by pid, so its keys are 10 and 13.
TEST(ClaudeStatusReader, ReadsOnlyJsonFilesByExactExtension) {
  TempDir dir;
  writeFile(dir / "a.json", R"({"pid":10,"sessionId":"s","status":"busy"})");
  writeFile(dir / "b.JSON", R"({"pid":11})");
  writeFile(dir / "notes.txt", R"({"pid":12})");
  std::filesystem::create_directory(dir / "c.json");
  writeFile(dir / ".hidden.json", R"({"pid":13})");

  auto files = ClaudeStatusReader::readAll(dir.path());

  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at(10).sessionId, "s");
  EXPECT_EQ(files.at(10).status, "busy");
  EXPECT_EQ(files.at(13).pid, 13);
}

TEST(ClaudeStatusReader, DecodesEveryField) {
  TempDir dir;
  writeFile(dir / "1.json",
            R"({"pid":4242,"sessionId":"0c7b","cwd":"/w","name":"Fix login","nameSource":"user",)"
            R"("status":"waiting","statusUpdatedAt":1765500000123,"updatedAt":1765500000456.5,"extra":[1]})");

  auto files = ClaudeStatusReader::readAll(dir.path());

  // The whole-number statusUpdatedAt decodes to a double, and the unknown "extra" key is ignored
  // rather than rejecting the file.
  ClaudeStatusFile expected{4242, "0c7b", "/w", "Fix login", "user", "waiting", 1765500000123.0, 1765500000456.5};
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at(4242), expected);
}

TEST(ClaudeStatusReader, CutsTheNameToTheTitleLength) {
  TempDir dir;
  // The name is all ASCII 'n', so a byte substr equals a cut by characters. The kept name is
  // exactly TextLimits::titleCharacters long.
  const std::string name(500000, 'n');
  writeFile(dir / "1.json", R"({"pid":7,"name":")" + name + R"(","nameSource":"user"})");
  auto files = ClaudeStatusReader::readAll(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at(7).name, name.substr(0, TextLimits::titleCharacters));
}

TEST(ClaudeStatusReader, LeavesOutFilesThatDoNotDecode) {
  struct Case {
    const char* text;
    bool kept;
  };
  // To be kept, a file must have a pid that is an integer fitting std::int32_t, which rules out
  // the string "10", 4294967296 and 10.5. Typed fields reject the wrong JSON type, but null counts
  // as absent. The top level must be a complete object. Negative pids and unknown nested keys are
  // accepted.
  const Case cases[] = {
      {R"({"sessionId":"x"})", false},
      {R"({"pid":"10"})", false},
      {R"({"pid":4294967296})", false},
      {R"({"pid":10.5})", false},
      {R"({"pid":10,"status":5})", false},
      {R"({"pid":10,"cwd":["/w"]})", false},
      {R"([10])", false},
      {"{\"pid\":10", false},
      {"", false},
      {R"({"pid":10,"status":null})", true},
      {R"({"pid":-7,"unknown":{"a":1}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    writeFile(dir / "s.json", c.text);
    // A valid neighbour shows that a bad file drops only itself and does not spoil the rest of the
    // read.
    writeFile(dir / "other.json", R"({"pid":99})");
    auto files = ClaudeStatusReader::readAll(dir.path());
    EXPECT_EQ(files.size(), c.kept ? 2u : 1u);
    EXPECT_TRUE(files.count(99));
    // Only the null-status case produces pid 10; the -7 case is skipped here.
    if (c.kept && files.count(10)) {
      EXPECT_FALSE(files.at(10).status.has_value());
    }
  }
}

TEST(ClaudeStatusReader, SamePidKeepsTheFileListedLater) {
  TempDir dir;
  for (const char* name : {"x.json", "y.json", "z.json"})
    writeFile(dir / name, std::string(R"({"pid":5,"name":")") + name + "\"}");

  // Listing order is unspecified, so the expected winner is taken from directory_iterator rather
  // than assumed to be z.json.
  std::string lastListed;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    lastListed = entry.path().filename().string();

  auto files = ClaudeStatusReader::readAll(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at(5).name, lastListed);
}

// A missing path and a path that names a regular file both give an empty map rather than an error.
TEST(ClaudeStatusReader, MissingOrUnreadableFolderGivesNothing) {
  TempDir dir;
  EXPECT_TRUE(ClaudeStatusReader::readAll(dir / "missing").empty());
  writeFile(dir / "file", "x");
  EXPECT_TRUE(ClaudeStatusReader::readAll(dir / "file").empty());
}

TEST(ClaudeStatusReader, LeavesOutFifosDevicesAndOversizedFilesAtOnce) {
  TempDir dir;
  writeFile(dir / "a.json", R"({"pid":10})");
  makeFifo(dir / "fifo.json");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  // The pid JSON plus largestFile spaces puts large.json over the limit, so it is left out.
  const std::string padding(ClaudeStatusReader::largestFile, ' ');
  writeFile(dir / "large.json", R"({"pid":11})" + padding);

  std::map<std::int32_t, ClaudeStatusFile> files;
  // The five-second bound catches a readAll that blocks on the FIFO or keeps reading the endless
  // /dev/zero instead of skipping them.
  EXPECT_TRUE(returnsWithin(std::chrono::seconds(5), {dir / "fifo.json"},
                            [&] { files = ClaudeStatusReader::readAll(dir.path()); }));

  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.begin()->first, 10);
}

}  // namespace

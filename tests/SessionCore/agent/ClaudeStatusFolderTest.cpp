// Test label: agent
#include "agent/ClaudeStatusFolder.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

// The status text is pasted in without JSON escaping, so callers pass only plain words.
std::string statusOf(int pid, const std::string& status) {
  return R"({"pid":)" + std::to_string(pid) + R"(,"status":")" + status + R"("})";
}

// This gives wall-clock now as fractional Unix seconds, the unit the start-time callback returns.
double unixNow() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

TEST(ClaudeStatusFolder, SkipsWhatIsNoSmallRegularFileAndRereadsOnlyChangedFiles) {
  TempDir dir;
  writeFile(dir / "1.json", statusOf(1, "busy"));
  writeFile(dir / "2.json", statusOf(2, "idle") + std::string(ClaudeStatusFolder::largestFile, ' '));
  // As a worked number, statusOf(3, "waiting") is 28 bytes, so 3.json ends up at largestFile - 12
  // bytes, just under the limit.
  writeFile(dir / "3.json", statusOf(3, "waiting") + std::string(ClaudeStatusFolder::largestFile - 40, ' '));
  ASSERT_EQ(::mkfifo((dir / "4.json").c_str(), 0600), 0);
  // The callback gives no process start time, so no file is judged stale in this test.
  ClaudeStatusFolder folder(dir.path(), [](std::int32_t) { return std::nullopt; });

  auto table = folder.read();
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.contains(1));
  EXPECT_FALSE(table.contains(2)) << "over 64 KiB";
  EXPECT_TRUE(table.contains(3)) << "just under 64 KiB";
  // Only 1.json and 3.json were opened; the oversized file and the FIFO were turned away without
  // opening them.
  EXPECT_EQ(folder.filesOpened(), 2u);

  // The count is per read. An unchanged folder is answered from cached entries with zero opens.
  EXPECT_EQ(folder.read(), table);
  EXPECT_EQ(folder.filesOpened(), 0u) << "nothing changed, nothing opened";

  writeFile(dir / "1.json", statusOf(1, "idle"));
  table = folder.read();
  EXPECT_EQ(table.at(1).status, "idle");
  EXPECT_EQ(folder.filesOpened(), 1u);

  // A deleted file leaves the table even though nothing was reopened to notice it.
  std::filesystem::remove(dir / "3.json");
  EXPECT_FALSE(folder.read().contains(3));
}

TEST(ClaudeStatusFolder, AFileOlderThanItsProcessBelongsToADeadAgent) {
  TempDir dir;
  writeFile(dir / "7.json", statusOf(7, "busy"));
  const double started = unixNow();
  // Every pid is reported as having started now, so each file's modification time is compared
  // against this moment.
  ClaudeStatusFolder folder(dir.path(), [&](std::int32_t) { return std::optional<double>(started); });

  // A file written 61 s before its process started is dropped, while 50 s before is kept. Changing
  // only the modification time is enough for the file to be judged again.
  std::filesystem::last_write_time(dir / "7.json", std::filesystem::file_time_type::clock::now() - 61s);
  EXPECT_FALSE(folder.read().contains(7));
  std::filesystem::last_write_time(dir / "7.json", std::filesystem::file_time_type::clock::now() - 50s);
  EXPECT_TRUE(folder.read().contains(7)) << "within a minute of the start";
}

}  // namespace

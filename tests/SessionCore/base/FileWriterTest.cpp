// Test label: base
// An owner's files written on the writer's own thread: in order, only the
// newest contents of a file not yet started, chores in line, every outcome
// back on the main thread, nothing handed over lost when the writer goes.
// Real files in a temporary folder, the real default main loop.
#include "base/FileWriter.h"

#include "base/PostTask.h"

#include "KeptWarnings.h"
#include "MainLoop.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

/// What the writer's thread did, in order; any thread may add to it.
class Log {
 public:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

/// A chore that holds the writer's thread until the test lets it go, so
/// that what is handed over meanwhile waits in line.
class Hold {
 public:
  void letGo() { gate_.set_value(); }
  std::function<void()> chore() {
    return [held = gate_.get_future().share()] { held.wait(); };
  }

 private:
  std::promise<void> gate_;
};

const bool keepingWarnings = [] {
  KeptWarnings::keep();
  return true;
}();

struct Report {
  std::string file;
  FileWriter::Outcome outcome;
  std::thread::id thread;
  bool operator==(const Report&) const = default;
};

}  // namespace

TEST(FileWriterTest, WritesRunInOrderAndAWriteNotYetStartedGivesWayToTheNewestOfItsFile) {
  TempDir dir;
  const std::filesystem::path a = dir.path() / "a.json";
  const std::filesystem::path b = dir.path() / "b.json";
  Log ran;
  std::vector<Report> reports;
  FileWriter writer("FileWriterTest");
  Hold hold;
  writer.run(hold.chore());
  auto writeOf = [&](const std::filesystem::path& file, const std::string& contents) {
    writer.write(
        file,
        [&ran, file, contents] {
          ran.add(file.filename().string() + "=" + contents);
          writeFile(file, contents);
        },
        [&reports, file](const FileWriter::Outcome& outcome) {
          reports.push_back({file.filename().string(), outcome, std::this_thread::get_id()});
        });
  };
  writeOf(a, "1");
  writeOf(b, "1");
  writeOf(a, "2");
  writer.run([&ran] { ran.add("chore"); });
  writer.run([&ran] { ran.add("chore"); });
  writeOf(a, "3");
  writeOf(b, "2");
  hold.letGo();

  // The chores run after the writes' reports are posted: wait for both.
  ASSERT_TRUE(runMainLoopUntil([&] { return reports.size() == 2 && ran.entries().size() == 4; }));
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"a.json=3", "b.json=2", "chore", "chore"}));
  const std::thread::id main = std::this_thread::get_id();
  EXPECT_EQ(reports, (std::vector<Report>{{"a.json", std::nullopt, main}, {"b.json", std::nullopt, main}}));
  EXPECT_EQ(readFile(a), "3");
  EXPECT_EQ(readFile(b), "2");
}

TEST(FileWriterTest, AFailedWriteIsReportedWithWhyAndTheNextOneStillRuns) {
  TempDir dir;
  // A folder where the file's folder belongs: no replacement can be made.
  writeFile(dir.path() / "blocked", "a file, not a folder");
  std::vector<FileWriter::Outcome> outcomes;
  FileWriter writer("FileWriterTest");
  auto keep = [&](const FileWriter::Outcome& outcome) { outcomes.push_back(outcome); };
  writer.replace(dir.path() / "blocked" / "settings.json", "{}", keep);
  writer.write(
      dir.path() / "thrown", [] { throw std::runtime_error("the disk is full"); }, keep);
  writer.replace(dir.path() / "settings.json", "{}\n", keep);
  writer.finish();

  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_TRUE(outcomes[0]);
  EXPECT_NE(outcomes[0]->find((dir.path() / "blocked").string()), std::string::npos) << *outcomes[0];
  EXPECT_EQ(outcomes[1], FileWriter::Outcome("the disk is full"));
  EXPECT_EQ(outcomes[2], std::nullopt);
  EXPECT_EQ(readFile(dir.path() / "settings.json"), "{}\n");
}

TEST(FileWriterTest, AChoreThatThrowsIsLoggedAndTheLineGoesOn) {
  KeptWarnings::kept().clear();
  TempDir dir;
  FileWriter writer("FileWriterTest");
  writer.run([] { throw std::runtime_error("no such folder"); });
  writer.replace(dir.path() / "after.json", "after", nullptr);
  writer.finish();
  EXPECT_EQ(readFile(dir.path() / "after.json"), "after");
  // The writer's thread logged it before its line went on.
  EXPECT_EQ(KeptWarnings::kept(), std::vector<std::string>{"A file chore failed: no such folder"});
}

TEST(FileWriterTest, TheWriterGoingWaitsForEverythingHandedOverAndReportsNothingMore) {
  TempDir dir;
  bool reported = false;
  Hold hold;
  std::thread letGo;
  {
    FileWriter writer("FileWriterTest");
    writer.run(hold.chore());
    writer.replace(dir.path() / "last.json", "kept", [&](const FileWriter::Outcome&) { reported = true; });
    // Let go only once the writer is going, from another thread.
    letGo = std::thread([&hold] { hold.letGo(); });
  }
  letGo.join();
  EXPECT_EQ(readFile(dir.path() / "last.json"), "kept");
  // The write's outcome was posted before the writer finished going: a task
  // posted now runs after it.
  bool reached = false;
  postTask(Glib::MainContext::get_default(), "FileWriterTest marker", [&reached] { reached = true; });
  ASSERT_TRUE(runMainLoopUntil([&] { return reached; }));
  EXPECT_FALSE(reported);
}

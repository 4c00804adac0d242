// Test label: agent
#include "agent/UsageFeed.h"

#include "base/Json.h"

#include "RunProcess.h"
#include "SpecialFiles.h"
#include "TempDir.h"
#include "agent/RateLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace {

// Status input holding rate_limits, with both windows; fiveHour is 12.5 percent used and has its
// reset time.
const std::string sampleInput =
    R"({"session_id":"abc","rate_limits":{"five_hour":{"used_percentage":12.5,"resets_at":1765500000},)"
    R"("seven_day":{"used_percentage":40,"resets_at":1765900000}}})";

TEST(UsageFeed, ScriptText) {
  // The script reads all of stdin. Only when it holds "rate_limits" does it write to a temporary
  // file named with the shell's pid, then move it over the data file, removing the temporary file
  // if either step fails. Then it pipes the same input to the user's command given as $1, if that
  // is not empty. The path is single-quoted, so its spaces stay one word.
  const std::string expected =
      "#!/bin/sh\n"
      "# Written by Parlowen: keeps Claude's latest rate limits for the usage bar, then runs your own status "
      "line.\n"
      "input=$(cat)\n"
      "case $input in *'\"rate_limits\"'*)\n"
      "  printf '%s' \"$input\" > '/Users/me/Library/Application Support/Parlowen/rate-limits.json'.tmp.$$ && "
      "mv -f '/Users/me/Library/Application Support/Parlowen/rate-limits.json'.tmp.$$ "
      "'/Users/me/Library/Application Support/Parlowen/rate-limits.json' || "
      "rm -f '/Users/me/Library/Application Support/Parlowen/rate-limits.json'.tmp.$$ ;;\n"
      "esac\n"
      "if [ -n \"$1\" ]; then printf '%s' \"$input\" | sh -c \"$1\"; fi\n";
  EXPECT_EQ(UsageFeed::script("/Users/me/Library/Application Support/Parlowen/rate-limits.json"), expected);
  // Each single quote becomes '\'' inside single quotes, so "it's" stays one shell word.
  EXPECT_EQ(UsageFeed::shellQuoted("it's"), "'it'\\''s'");
}

TEST(UsageFeed, InstallWritesAnExecutableScriptOverWhatWasThere) {
  TempDir dir;
  writeFile(dir / "statusline-feed.sh", "old");
  chmod((dir / "statusline-feed.sh").c_str(), 0600);
  // The old content is replaced, and the mode becomes 0755 even though the file was 0600.
  UsageFeed::install(dir / "statusline-feed.sh", "/data/rate-limits.json");
  EXPECT_EQ(readFile(dir / "statusline-feed.sh"), UsageFeed::script("/data/rate-limits.json"));
  struct stat info {};
  ASSERT_EQ(stat((dir / "statusline-feed.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  // A missing parent folder makes install throw rather than create it.
  EXPECT_THROW(UsageFeed::install(dir / "missing" / "feed.sh", "/x"), std::exception);
}

// A script kept as a link (as the user's dotfiles keep files) stays one: the
// file it leads to is replaced, with the script's mode.
TEST(UsageFeed, InstallThroughALinkReplacesTheFileItLeadsTo) {
  TempDir dir;
  std::filesystem::create_directories(dir / "dotfiles");
  writeFile(dir / "dotfiles" / "feed.sh", "old");
  std::filesystem::create_symlink(dir / "dotfiles" / "feed.sh", dir / "statusline-feed.sh");
  UsageFeed::install(dir / "statusline-feed.sh", "/data/rate-limits.json");
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "statusline-feed.sh")));
  EXPECT_EQ(readFile(dir / "dotfiles" / "feed.sh"), UsageFeed::script("/data/rate-limits.json"));
  struct stat info {};
  ASSERT_EQ(stat((dir / "dotfiles" / "feed.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// The script as the agent runs it: through sh, the status JSON on stdin.
TEST(UsageFeed, ScriptSavesRateLimitsAndRunsTheUsersStatusLine) {
  TempDir dir;
  const auto data = dir / "it's here" / "rate-limits.json";
  std::filesystem::create_directories(data.parent_path());
  const auto feed = dir / "statusline-feed.sh";
  UsageFeed::install(feed, data.string());

  // sh passes the feed as $0 and the user command as $1. $(cat) drops the trailing blank lines, so
  // both the saved file and the user's cat see sampleInput without them.
  auto result = runProcess({"/bin/sh", "-c", "\"$0\" \"$1\"", feed.string(), "echo mine; cat"}, sampleInput + "\n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "mine\n" + sampleInput);
  EXPECT_EQ(readFile(data), sampleInput);
  EXPECT_EQ(RateLimits::read(data)->fiveHour, (RateLimits::Window{12.5, 1765500000.0}));
  // Only the data file remains, so the temporary file was moved into place rather than left
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.parent_path()), {}), 1);

  // Input without rate limits leaves the file as it was; the user's line still runs.
  result = runProcess({feed.string(), "cat"}, R"({"rate_limits_gone":1})");
  EXPECT_EQ(result.output, R"({"rate_limits_gone":1})");
  EXPECT_EQ(readFile(data), sampleInput);

  // Without a user command nothing runs and nothing is printed.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{feed.string()}, std::vector<std::string>{feed.string(), ""}}) {
    result = runProcess(argv, R"({"rate_limits":{}})");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
  }
  // Input with an empty rate_limits object still contains the key, so it replaces the file.
  EXPECT_EQ(readFile(data), R"({"rate_limits":{}})");
}

// Fault: on a full disk every run of the script left its empty temporary
// file behind (200 runs, 200 files). A write that fails takes it away. The failing write is made by a file
// size limit of 0, which fails the write after the file was made, as a full
// disk does, and needs no mount.
TEST(UsageFeed, ScriptThatCannotWriteLeavesNoTemporaryFile) {
  TempDir dir;
  const auto data = dir / "support" / "rate-limits.json";
  std::filesystem::create_directories(data.parent_path());
  writeFile(data, "earlier");
  const auto feed = dir / "statusline-feed.sh";
  UsageFeed::install(feed, data.string());
  constexpr int runs = 200;
  for (int run = 0; run < runs; ++run)
    runProcess({"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" 2>/dev/null", feed.string()}, sampleInput);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.parent_path()), {}), 1) << "only the data file";
  // The data file keeps its earlier content, because mv only runs after a write that succeeded.
  EXPECT_EQ(readFile(data), "earlier");
}

// What runs that could not write left is swept at start: a file whose
// script is gone, or was left long ago; not one a running script writes,
// nor anything else.
TEST(UsageFeed, RemoveLeftoversTakesOnlyTemporaryFilesOfEndedRuns) {
  TempDir dir;
  // The child is waited for, so its pid surely names an ended process.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string prefix = "rate-limits.json.tmp.";
  const std::string endedRun = prefix + std::to_string(ended);
  const std::string runningRun = prefix + std::to_string(::getpid());
  const std::string longAgo = prefix + "1";  // init lives, but the file is two hours old
  for (const std::string& name : {endedRun, runningRun, longAgo}) writeFile(dir / name, "");
  std::filesystem::last_write_time(dir / longAgo,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  // Kept: the data file, the file of the running test process, a non-numeric suffix, an empty
  // suffix, another file's prefix and a number beyond any pid.
  const std::vector<std::string> kept = {
      "rate-limits.json",    runningRun, prefix + "12ab", prefix, "other.json.tmp." + std::to_string(ended),
      prefix + "99999999999"};
  for (const std::string& name : kept) writeFile(dir / name, "x");
  std::filesystem::create_directory(dir / (prefix + "2"));  // a folder
  std::filesystem::create_symlink(dir / "rate-limits.json", dir / (prefix + "3"));

  // Only the two leftovers are counted. The folder and the link share the prefix but are not
  // removed.
  EXPECT_EQ(UsageFeed::removeLeftovers(dir / "rate-limits.json"), 2u);
  for (const std::string& name : {endedRun, longAgo}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir / (prefix + "2")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / (prefix + "3")));
  // A missing folder gives 0 rather than an error.
  EXPECT_EQ(UsageFeed::removeLeftovers(dir / "missing" / "rate-limits.json"), 0u);
}

TEST(UsageFeed, SettingsArgs) {
  const std::string feed = "/home/me/.local/share/Parlowen/statusline-feed.sh";
  const std::string quotedFeed = R"('\/home\/me\/.local\/share\/Parlowen\/statusline-feed.sh')";
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // absent: no file
    std::string json;
  };
  // The feed path is single-quoted, and the JSON text escapes its slashes. With no usable string
  // command, the feed runs alone.
  const std::string plain = R"({"statusLine":{"command":")" + quotedFeed + R"(","type":"command"}})";
  // An empty command is still appended, as ''. Other statusLine keys such as padding are kept,
  // while type is always replaced by "command".
  const Case cases[] = {
      {"no settings file", std::nullopt, plain},
      {"malformed", "{", plain},
      {"not an object", "[1]", plain},
      {"no statusLine", R"({"model":"x"})", plain},
      {"statusLine a string", R"({"statusLine":"x"})", plain},
      {"statusLine an array", R"({"statusLine":["x"]})", plain},
      {"command a number", R"({"statusLine":{"command":5}})", plain},
      {"empty command", R"({"statusLine":{"command":""}})",
       R"({"statusLine":{"command":")" + quotedFeed + R"( ''","type":"command"}})"},
      {"user command and more", R"({"statusLine":{"type":"static","padding":2,"command":"~/bin/line.sh"}})",
       R"({"statusLine":{"command":")" + quotedFeed + R"( '~\/bin\/line.sh'","padding":2,"type":"command"}})"},
      {"quote in command", R"({"statusLine":{"command":"echo 'hi'"}})",
       R"({"statusLine":{"command":")" + quotedFeed + R"( 'echo '\\''hi'\\'''","type":"command"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.settings) writeFile(dir / "settings.json", *c.settings);
    EXPECT_EQ(UsageFeed::settingsArgs(feed, dir / "settings.json"), (std::vector<std::string>{"--settings", c.json}));
  }
}

TEST(UsageFeed, SettingsCommandRunsTheFeedAndTheUsersLine) {
  TempDir dir;
  const auto feed = dir / "feed dir" / "statusline-feed.sh";
  std::filesystem::create_directories(feed.parent_path());
  UsageFeed::install(feed, (dir / "rate-limits.json").string());
  writeFile(dir / "settings.json", R"({"statusLine":{"command":"printf 'line: '; wc -c"}})");

  auto args = UsageFeed::settingsArgs(feed.string(), dir / "settings.json");
  auto command = Json::parse(args.at(1))["statusLine"]["command"].get<std::string>();
  auto result = runProcess({"/bin/sh", "-c", command}, sampleInput);
  // The user line reads the same input the feed got, so wc counts every byte of sampleInput.
  EXPECT_EQ(result.output, "line: " + std::to_string(sampleInput.size()) + "\n");
  EXPECT_EQ(readFile(dir / "rate-limits.json"), sampleInput);
}

TEST(UsageFeed, SettingsThatAreAFifoOrADeviceCountAsNone) {
  TempDir dir;
  makeFifo(dir / "fifo.json");
  // A fifo would block a read, and /dev/zero never ends; both must be treated like an absent file.
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  const std::vector<std::string> none = UsageFeed::settingsArgs("/feed", dir / "absent.json");
  for (const char* name : {"fifo.json", "zero.json"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args;
    // A settings read that hangs fails the check after five seconds instead of stalling the test.
    EXPECT_TRUE(returnsWithin(std::chrono::seconds(5), {dir / "fifo.json"},
                              [&] { args = UsageFeed::settingsArgs("/feed", dir / name); }));
    EXPECT_EQ(args, none);
  }
}

}  // namespace

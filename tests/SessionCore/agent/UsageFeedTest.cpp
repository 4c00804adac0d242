// Test label: agent
#include "agent/UsageFeed.h"

#include "base/Json.h"

#include "RunProcess.h"
#include "SpecialFiles.h"
#include "TempDir.h"
#include "agent/RateLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const std::string sampleInput =
    R"({"session_id":"abc","rate_limits":{"five_hour":{"used_percentage":12.5,"resets_at":1765500000},)"
    R"("seven_day":{"used_percentage":40,"resets_at":1765900000}}})";

TEST(UsageFeed, ScriptText) {
  const std::string expected =
      "#!/bin/sh\n"
      "# Written by Parlowen: keeps Claude's latest rate limits for the usage bar, then runs your own status "
      "line.\n"
      "input=$(cat)\n"
      "case $input in *'\"rate_limits\"'*)\n"
      "  printf '%s' \"$input\" > '/Users/me/Library/Application Support/Parlowen/rate-limits.json'.tmp.$$ && "
      "mv -f '/Users/me/Library/Application Support/Parlowen/rate-limits.json'.tmp.$$ "
      "'/Users/me/Library/Application Support/Parlowen/rate-limits.json' ;;\n"
      "esac\n"
      "if [ -n \"$1\" ]; then printf '%s' \"$input\" | sh -c \"$1\"; fi\n";
  EXPECT_EQ(UsageFeed::script("/Users/me/Library/Application Support/Parlowen/rate-limits.json"), expected);
  EXPECT_EQ(UsageFeed::shellQuoted("it's"), "'it'\\''s'");
}

TEST(UsageFeed, InstallWritesAnExecutableScriptOverWhatWasThere) {
  TempDir dir;
  writeFile(dir / "statusline-feed.sh", "old");
  chmod((dir / "statusline-feed.sh").c_str(), 0600);
  UsageFeed::install(dir / "statusline-feed.sh", "/data/rate-limits.json");
  EXPECT_EQ(readFile(dir / "statusline-feed.sh"), UsageFeed::script("/data/rate-limits.json"));
  struct stat info {};
  ASSERT_EQ(stat((dir / "statusline-feed.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_THROW(UsageFeed::install(dir / "missing" / "feed.sh", "/x"), std::exception);
}

// The script as the agent runs it: through sh, the status JSON on stdin.
TEST(UsageFeed, ScriptSavesRateLimitsAndRunsTheUsersStatusLine) {
  TempDir dir;
  const auto data = dir / "it's here" / "rate-limits.json";
  std::filesystem::create_directories(data.parent_path());
  const auto feed = dir / "statusline-feed.sh";
  UsageFeed::install(feed, data.string());

  auto result = runProcess({"/bin/sh", "-c", "\"$0\" \"$1\"", feed.string(), "echo mine; cat"}, sampleInput + "\n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "mine\n" + sampleInput);
  EXPECT_EQ(readFile(data), sampleInput);
  EXPECT_EQ(RateLimits::read(data)->fiveHour, (RateLimits::Window{12.5, 1765500000.0}));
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
  EXPECT_EQ(readFile(data), R"({"rate_limits":{}})");
}

TEST(UsageFeed, SettingsArgs) {
  const std::string feed = "/home/me/.local/share/Parlowen/statusline-feed.sh";
  const std::string quotedFeed = R"('\/home\/me\/.local\/share\/Parlowen\/statusline-feed.sh')";
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // absent: no file
    std::string json;
  };
  const std::string plain = R"({"statusLine":{"command":")" + quotedFeed + R"(","type":"command"}})";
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
  EXPECT_EQ(result.output, "line: " + std::to_string(sampleInput.size()) + "\n");
  EXPECT_EQ(readFile(dir / "rate-limits.json"), sampleInput);
}

TEST(UsageFeed, SettingsThatAreAFifoOrADeviceCountAsNone) {
  TempDir dir;
  makeFifo(dir / "fifo.json");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  const std::vector<std::string> none = UsageFeed::settingsArgs("/feed", dir / "absent.json");
  for (const char* name : {"fifo.json", "zero.json"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> args;
    EXPECT_TRUE(returnsWithin(std::chrono::seconds(5), {dir / "fifo.json"},
                              [&] { args = UsageFeed::settingsArgs("/feed", dir / name); }));
    EXPECT_EQ(args, none);
  }
}

}  // namespace

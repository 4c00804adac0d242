// Test label: agent
#include "agent/AgentLaunch.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// An upper-case id is passed on in lower case. Only nullopt leaves out -n; an empty name is still
// passed as an empty argument.
TEST(Launch, ClaudeArgsNameTheNewSessionInLowerCase) {
  Uuid id = *Uuid::parse("0F8E2C1A-5B7D-4E3F-9A61-2D4C8B0E7F13");
  const std::string lower = "0f8e2c1a-5b7d-4e3f-9a61-2d4c8b0e7f13";
  EXPECT_EQ(Launch::claudeArgs(id, std::nullopt), (std::vector<std::string>{"--session-id", lower}));
  EXPECT_EQ(Launch::claudeArgs(id, "fix the \"login\""),
            (std::vector<std::string>{"--session-id", lower, "-n", "fix the \"login\""}));
  EXPECT_EQ(Launch::claudeArgs(id, ""), (std::vector<std::string>{"--session-id", lower, "-n", ""}));
}

// --resume is chosen while a transcript named after the id exists in a project subfolder. Once the
// file is gone, the same id starts a new session with --session-id.
TEST(Launch, ResumesOnlyWhileTheTranscriptExists) {
  TempDir projects;
  const std::string id = "0F8E2C1A-5b7d-4e3f-9a61-2d4c8b0e7f13";  // passed on in the given case
  fs::path transcript = projects / "-src-app" / (id + ".jsonl");
  writeFile(transcript, "{}\n");
  EXPECT_EQ(Launch::resumeOrStartArgs(id, projects.path()), (std::vector<std::string>{"--resume", id}));
  fs::remove(transcript);
  EXPECT_EQ(Launch::resumeOrStartArgs(id, projects.path()), (std::vector<std::string>{"--session-id", id}));
}

}  // namespace

// Test label: agent
#include "agent/ClaudeTranscript.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

const std::string id = "0f8e2c1a-5b7d-4e3f-9a61-2d4c8b0e7f13";

TEST(ClaudeTranscriptFind, FindsTheFileInWhicheverProjectFolderHoldsIt) {
  TempDir projects;
  std::filesystem::create_directories(projects / "a");
  writeFile(projects / "b" / (id + ".jsonl"), "{}\n");
  writeFile(projects / "a" / "other.jsonl", "{}\n");
  EXPECT_EQ(ClaudeTranscript::find(id, projects.path()), projects / "b" / (id + ".jsonl"));
}

TEST(ClaudeTranscriptFind, LooksInHiddenFoldersAndAcceptsAnythingAtThePath) {
  TempDir projects;
  // A directory named like the transcript is still returned, so only existence at the path is
  // checked, not file type.
  std::filesystem::create_directories(projects / ".hidden" / (id + ".jsonl"));
  EXPECT_EQ(ClaudeTranscript::find(id, projects.path()), projects / ".hidden" / (id + ".jsonl"));
}

TEST(ClaudeTranscriptFind, GivesNoneWhenNothingMatches) {
  TempDir projects;
  writeFile(projects / "a" / (id + ".json"), "{}\n");
  writeFile(projects / (id + ".jsonl"), "{}\n");  // directly in the projects folder: not a project's
  writeFile(projects / "b" / "x.jsonl", "{}\n");
  // The three misses are a wrong .json extension, a match directly under the root, and a
  // non-matching name.
  EXPECT_EQ(ClaudeTranscript::find(id, projects.path()), std::nullopt);
  // A missing root or a root that is a file gives nullopt rather than throwing.
  EXPECT_EQ(ClaudeTranscript::find(id, projects / "missing"), std::nullopt);
  EXPECT_EQ(ClaudeTranscript::find(id, projects / "a" / (id + ".json")), std::nullopt);  // not a folder
}

}  // namespace

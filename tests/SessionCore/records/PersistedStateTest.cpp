// Test label: records
#include "base/TextLimits.h"
#include "records/PersistedState.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The state file as the app writes it: keys sorted at every level, two-space
// indent, "/" escaped, dates in seconds since 2001-01-01, absent optionals
// left out, empty lists kept.
const char* const golden = R"({
  "artifactTitles": {
    "art-7": "Release notes"
  },
  "mergeRequestInfo": {
    "https:\/\/gitlab.example.com\/team\/app\/-\/merge_requests\/42": {
      "checkedAt": 60.5,
      "draft": false,
      "state": "merged",
      "title": "Fix login"
    },
    "https:\/\/gitlab.example.com\/team\/app\/-\/merge_requests\/43": {
      "state": "opened",
      "title": ""
    }
  },
  "repos": [
    {
      "colorIndex": 3,
      "name": "app",
      "root": "\/work\/app"
    }
  ],
  "sessions": [
    {
      "archived": false,
      "artifacts": [],
      "claudeSessionId": "0b6f9a3e-5d2c-4e1f-8a7b-9c0d1e2f3a4b",
      "customName": "Login \"fix\"",
      "cwd": "\/work\/app",
      "done": true,
      "drafts": [
        "try again\nwith tests"
      ],
      "group": "Review",
      "id": "6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11",
      "ignoredStatusAt": 1765540800123,
      "lastActivity": 60,
      "lastPrompt": "make it pass",
      "linkRule": 2,
      "mergeRequests": [
        "https:\/\/gitlab.example.com\/team\/app\/-\/merge_requests\/42"
      ],
      "muted": true,
      "name": "Fix login",
      "removedMergeRequests": [
        "https:\/\/gitlab.example.com\/team\/app\/-\/merge_requests\/43"
      ],
      "repoRoot": "\/work\/app",
      "reviewComments": [
        {
          "id": "0A0B0C0D-0E0F-4011-8213-141516171819",
          "lines": [
            {
              "kind": "added",
              "newNumber": 12,
              "text": "  return a \/ b;"
            }
          ],
          "path": "src\/math.cpp",
          "text": "divide by zero?"
        }
      ],
      "state": "needsYou",
      "terminal": false,
      "worktreeLabel": "main"
    },
    {
      "claudeSessionId": "",
      "cwd": "\/work\/app-wt\/feature",
      "id": "00000000-0000-4000-8000-00000000000A",
      "lastActivity": 0,
      "muted": false,
      "repoRoot": "\/work\/app",
      "state": "idle",
      "terminal": true,
      "worktreeLabel": "feature"
    }
  ]
}
)";

// Builds the value that golden encodes and that goldenVariant must also load to.
PersistedState goldenState() {
  SessionRecord agent(*Uuid::parse("6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11"), "/work/app", "/work/app", "main",
                      "Fix login", "0b6f9a3e-5d2c-4e1f-8a7b-9c0d1e2f3a4b", true, SessionState::needsYou,
                      Dates::fromReferenceSeconds(60), false);
  agent.customName = "Login \"fix\"";
  agent.lastPrompt = "make it pass";
  agent.mergeRequests = {"https://gitlab.example.com/team/app/-/merge_requests/42"};
  agent.removedMergeRequests = {"https://gitlab.example.com/team/app/-/merge_requests/43"};
  // An empty vector rather than nullopt, so the file keeps "artifacts": []; the second session
  // leaves the field out.
  agent.artifacts = std::vector<std::string>{};
  agent.linkRule = 2;
  agent.done = true;
  agent.drafts = {"try again\nwith tests"};
  DiffLine line{DiffLine::Kind::added, std::nullopt, 12, "  return a / b;"};
  agent.reviewComments = {
      {*Uuid::parse("0A0B0C0D-0E0F-4011-8213-141516171819"), "src/math.cpp", {line}, "divide by zero?", std::nullopt}};
  agent.archived = false;
  agent.group = "Review";
  // A whole value is written without a decimal part, and the variant's exponent form loads to the
  // same number.
  agent.ignoredStatusAt = 1765540800123.0;
  SessionRecord terminal(*Uuid::parse("00000000-0000-4000-8000-00000000000A"), "/work/app-wt/feature", "/work/app",
                         "feature", std::nullopt, "", false, SessionState::idle, Dates::fromReferenceSeconds(0), true);
  // For 43, draft and checkedAt are nullopt, which is why golden lists only state and title for
  // it.
  std::map<std::string, MergeRequestInfo> info{
      {"https://gitlab.example.com/team/app/-/merge_requests/42",
       {MergeRequestInfo::State::merged, "Fix login", false, Dates::fromReferenceSeconds(60.5)}},
      {"https://gitlab.example.com/team/app/-/merge_requests/43",
       {MergeRequestInfo::State::opened, "", std::nullopt, std::nullopt}},
  };
  // In order: repos, sessions, the merge-request info map and the artifact titles; the last two
  // may be absent.
  return {{{"/work/app", "app", 3}},
          {agent, terminal},
          info,
          std::map<std::string, std::string>{{"art-7", "Release notes"}}};
}

// The same state as another writer may have left it: compact, keys in any
// order, "/" unescaped, a lower-case id, null optionals, unknown members.
const char* const goldenVariant =
    R"({"sessions":[{"id":"6f1c2a40-0c3b-4d8e-9a51-2b7d0e4f8c11","cwd":"/work/app","repoRoot":"/work/app",)"
    R"("worktreeLabel":"main","name":"Fix login","claudeSessionId":"0b6f9a3e-5d2c-4e1f-8a7b-9c0d1e2f3a4b",)"
    R"("muted":true,"state":"needsYou","lastActivity":60.0,"terminal":false,"customName":"Login \"fix\"",)"
    R"("flagged":null,"lastPrompt":"make it pass","futureField":{"x":1},)"
    R"("mergeRequests":["https://gitlab.example.com/team/app/-/merge_requests/42"],)"
    R"("removedMergeRequests":["https:\/\/gitlab.example.com\/team\/app\/-\/merge_requests\/43"],)"
    R"("artifacts":[],"linkRule":2,"done":true,"drafts":["try again\nwith tests"],)"
    R"("reviewComments":[{"id":"0a0b0c0d-0e0f-4011-8213-141516171819","path":"src/math.cpp","text":"divide by zero?",)"
    R"("changed":null,"lines":[{"kind":"added","newNumber":12,"oldNumber":null,"text":"  return a / b;"}]}],)"
    R"("archived":false,"group":"Review","ignoredStatusAt":1.765540800123e12},)"
    R"({"id":"00000000-0000-4000-8000-00000000000a","cwd":"/work/app-wt/feature","repoRoot":"/work/app",)"
    R"("worktreeLabel":"feature","name":null,"claudeSessionId":"","muted":false,"state":"idle","lastActivity":0,)"
    R"("terminal":true}],)"
    R"("repos":[{"root":"/work/app","name":"app","colorIndex":3,"colour":"red"}],)"
    R"("artifactTitles":{"art-7":"Release notes"},)"
    R"("mergeRequestInfo":{"https://gitlab.example.com/team/app/-/merge_requests/43":{"state":"opened","title":"",)"
    R"("draft":null,"checkedAt":null},"https://gitlab.example.com/team/app/-/merge_requests/42":)"
    R"({"title":"Fix login","state":"merged","draft":false,"checkedAt":60.5}},"version":7})";

// Masks off the bits that are not permission bits, so the result compares directly with owner_all
// and the like.
fs::perms modeOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator gives no set order, so the names are sorted before comparing.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PersistedState, GoldenFileRoundTrips) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  // Both texts load to the same value and save back as golden byte for byte; the second pass
  // overwrites the file the first one left.
  for (const char* text : {golden, goldenVariant}) {
    SCOPED_TRACE(text == golden ? "golden" : "variant");
    writeFile(file, text);
    LoadedState loaded = PersistedState::load(file);
    EXPECT_EQ(loaded.status, StateFileStatus::read);
    EXPECT_TRUE(loaded.mayReplaceFile());
    EXPECT_EQ(loaded.state, goldenState());
    loaded.state.save(file);
    EXPECT_EQ(readFile(file), golden);
  }
  // The saves leave no extra file beside state.json.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(PersistedState, EmptyStateAndEmptyCollections) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  // No merge-request info and no artifact titles: both load as absent, the result equals a default
  // PersistedState, and saving writes only repos and sessions.
  writeFile(file, R"({"repos":[],"sessions":[]})");
  LoadedState loaded = PersistedState::load(file);
  EXPECT_EQ(loaded.status, StateFileStatus::read);
  EXPECT_EQ(loaded.state, PersistedState{});
  loaded.state.save(file);
  EXPECT_EQ(readFile(file), "{\n  \"repos\": [],\n  \"sessions\": []\n}\n");

  // Empty maps, unlike absent ones, are written as {} and load back as present, so absent and
  // empty stay distinct.
  PersistedState present{{}, {}, std::map<std::string, MergeRequestInfo>{}, std::map<std::string, std::string>{}};
  present.save(file);
  EXPECT_EQ(readFile(file),
            "{\n  \"artifactTitles\": {},\n  \"mergeRequestInfo\": {},\n  \"repos\": [],\n"
            "  \"sessions\": []\n}\n");
  EXPECT_EQ(PersistedState::load(file).state, present);
}

TEST(PersistedState, DatesAreSecondsSinceTheReferenceDate) {
  struct Row {
    double referenceSeconds;
    const char* written;
  };
  // Whole seconds are written without a decimal point, and negative values before the reference
  // point are allowed.
  const Row rows[] = {{0, "0"}, {60, "60"}, {60.25, "60.25"}, {-1.5, "-1.5"}, {787'190'400, "787190400"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    SessionRecord r(Uuid::random(), "/a", "/a", "main", std::nullopt, "", false, SessionState::idle,
                    Dates::fromReferenceSeconds(row.referenceSeconds), std::nullopt);
    const std::string text = PersistedState{{}, {r}, std::nullopt, std::nullopt}.encoded();
    // The match includes ",\n" after the number, so "60" does not also match the start of "60.25".
    EXPECT_NE(text.find("\"lastActivity\": " + std::string(row.written) + ",\n"), std::string::npos) << text;
  }
  // 2001-01-01 00:01:00 UTC
  EXPECT_EQ(Dates::unixSeconds(Dates::fromReferenceSeconds(60)), 978'307'260);
}

TEST(PersistedState, AMissingFileIsTheEmptyState) {
  TempDir dir;
  // A missing file and a missing chain of folders both count as missing, and a later save may
  // replace the file.
  for (const fs::path& file : {dir / "state.json", dir / "no" / "such" / "state.json"}) {
    SCOPED_TRACE(file);
    LoadedState loaded = PersistedState::load(file);
    EXPECT_EQ(loaded.status, StateFileStatus::missing);
    EXPECT_EQ(loaded.state, PersistedState{});
    EXPECT_TRUE(loaded.mayReplaceFile());
  }
  // Loading creates nothing, not even the folders on the way to the file.
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(PersistedState, UndecodableFilesAreCopiedAsideWhole) {
  const std::string session = R"({"id":"6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11","cwd":"/a","repoRoot":"/a",)"
                              R"("worktreeLabel":"main","claudeSessionId":"","state":"idle")";
  // Rows, in turn: empty, not JSON, trailing text, no sessions, null repos, an array at the top, a
  // session without muted, a null or string muted, an unknown state, a short id, a fractional
  // linkRule, a repo without colorIndex, an unknown merge-request state, a non-string title, and a
  // byte that is not valid UTF-8.
  const std::string rows[] = {
      "",
      "not json",
      R"({"repos":[],"sessions":[]} trailing)",
      R"({"repos":[]})",
      R"({"repos":null,"sessions":[]})",
      R"([])",
      R"({"repos":[],"sessions":[)" + session + "}]}",
      R"({"repos":[],"sessions":[)" + session + R"(,"muted":null}]})",
      R"({"repos":[],"sessions":[)" + session + R"(,"muted":"false"}]})",
      R"({"repos":[],"sessions":[)" + session + R"(,"muted":false,"state":"sleeping"}]})",
      R"({"repos":[],"sessions":[)" + session + R"(,"muted":false,"id":"6F1C2A40-0C3B-4D8E-9A51"}]})",
      R"({"repos":[],"sessions":[)" + session + R"(,"muted":false,"linkRule":2.5}]})",
      R"({"repos":[{"root":"/a","name":"a"}],"sessions":[]})",
      R"({"repos":[],"sessions":[],"mergeRequestInfo":{"x":{"state":"locked","title":""}}})",
      R"({"repos":[],"sessions":[],"artifactTitles":{"x":1}})",
      "{\"repos\":[{\"root\":\"\xff\",\"name\":\"a\",\"colorIndex\":1}],\"sessions\":[]}",
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    TempDir dir;
    const fs::path file = dir / "state.json";
    writeFile(file, text);
    LoadedState loaded = PersistedState::load(file);
    EXPECT_EQ(loaded.status, StateFileStatus::corrupt);
    EXPECT_EQ(loaded.state, PersistedState{});
    // Any of these faults rejects the whole file: the state is empty, the file is left as it was,
    // and its full text is copied beside it.
    EXPECT_EQ(loaded.corruptCopy, dir / "state.json.corrupt");
    // The copy keeps the text, so a later save may overwrite the original.
    EXPECT_TRUE(loaded.mayReplaceFile());
    EXPECT_EQ(readFile(dir / "state.json.corrupt"), text);
    EXPECT_EQ(readFile(file), text);
  }
}

TEST(PersistedState, ANullOptionalLoadsAbsentAndAValidSessionLoads) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  // flagged is optional, so null is accepted where a null muted was corrupt.
  writeFile(file, R"({"repos":[],"sessions":[{"id":"6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11","cwd":"/a",)"
                  R"("repoRoot":"/a","worktreeLabel":"main","claudeSessionId":"","muted":false,"state":"idle",)"
                  R"("flagged":null}]})");
  LoadedState loaded = PersistedState::load(file);
  ASSERT_EQ(loaded.status, StateFileStatus::read);
  ASSERT_EQ(loaded.state.sessions.size(), 1u);
  EXPECT_EQ(loaded.state.sessions[0].flagged, std::nullopt);
  // Absent again after loading, encoded leaves the member out rather than writing null.
  EXPECT_EQ(loaded.state.encoded().find("flagged"), std::string::npos);
}

TEST(PersistedState, FieldsTheAppKeepsShortAreCutWhenAFileHoldsMore) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  // Five megabytes of one ASCII letter, so characters and bytes coincide and substr cuts at the
  // expected place.
  const std::string huge(5 * 1024 * 1024, 'h');
  writeFile(file, R"({"repos":[],"sessions":[{"id":"6F1C2A40-0C3B-4D8E-9A51-2B7D0E4F8C11","cwd":"/a",)"
                  R"("repoRoot":"/a","worktreeLabel":"main","claudeSessionId":"","muted":false,"state":"idle",)"
                  R"("name":")" +
                      huge + R"(","lastPrompt":")" + huge + R"(","customName":"Mine"}]})");
  LoadedState loaded = PersistedState::load(file);
  ASSERT_EQ(loaded.status, StateFileStatus::read);
  const SessionRecord& record = loaded.state.sessions.at(0);
  // The file still counts as read; only the name and the last prompt are cut, each to its own
  // limit.
  EXPECT_EQ(record.name, huge.substr(0, TextLimits::titleCharacters));
  EXPECT_EQ(record.lastPrompt, huge.substr(0, TextLimits::lastPromptCharacters));
  EXPECT_EQ(record.customName, "Mine");
}

TEST(PersistedState, CorruptCopiesNeverReplaceEarlierOnes) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  const std::string texts[] = {"first", "second", "third"};
  const char* copies[] = {"state.json.corrupt", "state.json.corrupt.1", "state.json.corrupt.2"};
  for (int i = 0; i < 3; ++i) {
    writeFile(file, texts[i]);
    // Each corrupt load takes a new name: .corrupt first, then .corrupt.1, .corrupt.2, and none is
    // overwritten.
    EXPECT_EQ(PersistedState::load(file).corruptCopy, dir / copies[i]);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readFile(dir / copies[i]), texts[i]);

  // The first free number is taken, whatever came later.
  fs::remove(dir / copies[1]);
  writeFile(file, "fourth");
  // The freed .1 is reused, and .2 stays untouched.
  EXPECT_EQ(PersistedState::load(file).corruptCopy, dir / copies[1]);
  EXPECT_EQ(readFile(dir / copies[1]), "fourth");
  EXPECT_EQ(readFile(dir / copies[2]), "third");
}

TEST(PersistedState, ACorruptFileWhoseCopyFailsMustNotBeReplaced) {
  TempDir dir;
  // The name has room for the file but not for ".corrupt" after it.
  const fs::path file = dir / std::string(250, 's');
  writeFile(file, "not json");
  LoadedState loaded = PersistedState::load(file);
  EXPECT_EQ(loaded.status, StateFileStatus::corrupt);
  EXPECT_EQ(loaded.corruptCopy, std::nullopt);
  // No copy could be made, so the corrupt file holds the only record of its data and must not be
  // replaced.
  EXPECT_FALSE(loaded.mayReplaceFile());
  // A failed copy leaves no partial file behind.
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{file.filename().string()});
}

TEST(PersistedState, AnUnreadableFileIsReportedAndNotCopied) {
  TempDir dir;
  struct Row {
    const char* what;
    fs::path file;
  };
  fs::create_directories(dir / "folder" / "state.json");
  writeFile(dir / "plain", "not a folder");
  std::vector<Row> rows = {{"a folder", dir / "folder" / "state.json"}, {"under a file", dir / "plain" / "state.json"}};
  // Root can read the file whatever its mode, so the permission case runs only for other users.
  if (geteuid() != 0) {
    writeFile(dir / "locked" / "state.json", R"({"repos":[],"sessions":[]})");
    fs::permissions(dir / "locked" / "state.json", fs::perms::none);
    rows.push_back({"without read permission", dir / "locked" / "state.json"});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LoadedState loaded = PersistedState::load(row.file);
    // Unlike a corrupt file, an unreadable one gets no copy and may not be replaced, since its
    // contents were never seen.
    EXPECT_EQ(loaded.status, StateFileStatus::unreadable);
    EXPECT_EQ(loaded.state, PersistedState{});
    EXPECT_EQ(loaded.corruptCopy, std::nullopt);
    EXPECT_FALSE(loaded.mayReplaceFile());
    EXPECT_FALSE(fs::exists(row.file.string() + ".corrupt"));
  }
}

TEST(PersistedState, SaveCreatesPrivateFoldersAndLeavesExistingOnes) {
  TempDir dir;
  fs::create_directory(dir / "shared");
  // The existing folder is 0755; it must keep that mode after the save.
  fs::permissions(dir / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const fs::path file = dir / "shared" / "new" / "deeper" / "state.json";
  goldenState().save(file);
  EXPECT_EQ(readFile(file), golden);
  // Every folder the save creates is owner-only, and the file itself is owner read-write.
  EXPECT_EQ(modeOf(dir / "shared" / "new"), fs::perms::owner_all);
  EXPECT_EQ(modeOf(dir / "shared" / "new" / "deeper"), fs::perms::owner_all);
  EXPECT_EQ(modeOf(dir / "shared"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(PersistedState, AFailedSaveLeavesThePreviousFileWhole) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  goldenState().save(file);

  PersistedState notANumber = goldenState();
  // A NaN and, below, an infinite date cannot be written as JSON numbers; save throws domain_error
  // for both.
  notANumber.sessions[0].ignoredStatusAt = std::nan("");
  EXPECT_THROW(notANumber.save(file), std::domain_error);
  PersistedState infinite = goldenState();
  infinite.sessions[1].lastActivity = Dates::fromReferenceSeconds(INFINITY);
  EXPECT_THROW(infinite.save(file), std::domain_error);
  // Neither failed save touched the old file or left a temporary file in the folder.
  EXPECT_EQ(readFile(file), golden);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"state.json"});

  writeFile(dir / "plain", "not a folder");
  // A file where a parent folder should be makes the save fail with system_error.
  EXPECT_THROW(goldenState().save(dir / "plain" / "sub" / "state.json"), std::system_error);
  fs::create_directory(dir / "target-is-folder");
  writeFile(dir / "target-is-folder" / "keep", "x");
  // A folder at the target path also makes the save fail, and the folder itself is not removed.
  EXPECT_THROW(goldenState().save(dir / "target-is-folder"), std::system_error);
  // The failed saves added nothing to the top folder.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"plain", "state.json", "target-is-folder"}));
}

}  // namespace

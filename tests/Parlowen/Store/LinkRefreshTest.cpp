// Test label: poll
// Merge-request states through the GitLab client stand-in
// (tests/fixtures/glab) and artifact titles from whole-transcript scans.
#include "GitRepo.h"
#include "HostProcess.h"
#include "ProgramWithEnvironment.h"
#include "Store/GitLabHosts.h"
#include "StoreFakes.h"
#include "StoreProbe.h"
#include "agent/TranscriptCursor.h"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

namespace {

using namespace std::chrono_literals;

class Refresh : public StoreTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(glabDir());
    writeFile(glabDir() / "reply", R"({"state":"opened","title":"Fix the parser","draft":true})");
    makeRepo(project());
    git(project(), {"remote", "add", "origin", "https://GitLab.example.com/g/p.git"});
  }

  std::filesystem::path glabDir() const { return dir / "glab"; }
  std::filesystem::path project() const { return dir / "p"; }

  /// `glabTimeout`: a busy machine may take seconds to run the stand-in, so
  /// only a test of the time limit itself sets a short one.
  std::shared_ptr<SessionStore> refreshStore(std::chrono::milliseconds glabTimeout = 30s) {
    if (!defaults) defaults = loadDefaults();
    StoreContext made{defaults, questions, factory, clock, stateFile(), {}};
    made.glabCandidates = {programWithEnvironment(dir / "bin" / "glab",
                                                  std::filesystem::path(PARLOWEN_FIXTURES_DIR) / "glab",
                                                  {{"FAKE_GLAB_DIR", glabDir().string()}})};
    made.glabTimeout = glabTimeout;
    made.socketPath = (dir / "host.sock").string();
    made.hostExecutable.reset();
    made.agentSessionsDir = dir / "sessions";
    made.claudeProjectsDir = dir / "projects";
    made.rateLimitsFile = dir / "rate-limits.json";
    auto store = SessionStore::create(made);
    store->loadState();
    return store;
  }

  static std::string link(int number, const std::string& host = "gitlab.example.com") {
    return "https://" + host + "/g/p/-/merge_requests/" + std::to_string(number);
  }

  SessionRecord recordNaming(std::vector<std::string> links) {
    SessionRecord record = makeRecord(project().string(), project().string());
    record.mergeRequests = std::move(links);
    return record;
  }

  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::ifstream log(glabDir() / "log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
  /// The arguments of each run, in order.
  std::vector<std::string> runs() const {
    std::vector<std::string> out;
    for (const std::string& line : logLines()) {
      if (line.rfind("start ", 0) != 0) continue;
      out.push_back(line.substr(line.find(' ', 6) + 1));
    }
    return out;
  }
  std::size_t ends() const {
    auto lines = logLines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("end ", 0) == 0; }));
  }
  /// Waits until every lookup started so far has ended and what it found
  /// has been applied.
  static void waitForLookups() {
    auto done = std::make_shared<bool>(false);
    StoreProbe::afterLookups([done] { *done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return *done; }));
  }
  static std::string argumentsFor(int number) {
    return "api --hostname=gitlab.example.com projects/g%2Fp/merge_requests/" + std::to_string(number);
  }
};

TEST_F(Refresh, ALookupStoresTheMergeRequestAndSavesAndIsRepeatedWhenStale) {
  auto store = refreshStore();
  StoreProbe::write(store->sessions).set({recordNaming({link(7)})});
  StoreProbe::refreshMergeRequestInfo(*store);
  ASSERT_TRUE(runMainLoopUntil([&] { return store->mergeRequestInfo->contains(link(7)); }));
  EXPECT_EQ(runs(), std::vector<std::string>{argumentsFor(7)});
  const MergeRequestInfo& info = store->mergeRequestInfo->at(link(7));
  EXPECT_EQ(info, (MergeRequestInfo{MergeRequestInfo::State::opened, "Fix the parser", true, clock->now()}));
  store->finishSaving();
  EXPECT_NE(readFile(stateFile()).find("Fix the parser"), std::string::npos);

  // An open one again after 600 s, a merged one only after a day.
  writeFile(glabDir() / "reply", R"({"state":"merged","title":"Fix the parser"})");
  clock->advance(599s);
  StoreProbe::refreshMergeRequestInfo(*store);
  clock->advance(2s);
  StoreProbe::refreshMergeRequestInfo(*store);
  ASSERT_TRUE(
      runMainLoopUntil([&] { return store->mergeRequestInfo->at(link(7)).state == MergeRequestInfo::State::merged; }));
  EXPECT_EQ(runs().size(), 2u);
  clock->advance(Seconds(86'000));
  StoreProbe::refreshMergeRequestInfo(*store);
  clock->advance(Seconds(401));
  StoreProbe::refreshMergeRequestInfo(*store);
  EXPECT_TRUE(runMainLoopUntil([&] { return runs().size() == 3; }));
}

TEST_F(Refresh, ALinkNamedOrRestoredAfterARefreshWithNothingToDoIsLookedUpOnTheNext) {
  auto store = refreshStore();
  SessionRecord named = recordNaming({link(1)});
  SessionRecord archived = recordNaming({link(3)});
  archived.archived = true;
  StoreProbe::write(store->sessions).set({named, archived});
  StoreProbe::refreshMergeRequestInfo(*store);
  ASSERT_TRUE(runMainLoopUntil([&] { return store->mergeRequestInfo->size() == 1; }));
  StoreProbe::refreshMergeRequestInfo(*store);
  waitForLookups();
  EXPECT_EQ(runs().size(), 1u) << "nothing was due";

  const std::vector<std::tuple<std::string, std::function<void()>, int>> changes = {
      {"a link added to a record",
       [&] { store->updateRecord(named.id, [&](SessionRecord& record) { record.mergeRequests->push_back(link(2)); }); },
       2},
      {"an archived record restored", [&] { store->restore({archived.id}); }, 3},
  };
  for (const auto& [what, change, looked] : changes) {
    change();
    StoreProbe::refreshMergeRequestInfo(*store);
    waitForLookups();
    EXPECT_EQ(runs().back(), argumentsFor(looked)) << what;
  }
  EXPECT_TRUE(runMainLoopUntil([&] { return store->mergeRequestInfo->size() == 3; }));
}

TEST_F(Refresh, AFailureOrAHangIsTriedAgainOnlyAfterTenMinutesAndAHangLeavesNothing) {
  // Long enough for a loaded machine to start the stand-in and reach its
  // hang, short enough to wait for.
  auto store = refreshStore(3s);
  StoreProbe::write(store->sessions).set({recordNaming({link(1)})});
  writeFile(glabDir() / "mode", "fail");
  StoreProbe::refreshMergeRequestInfo(*store);
  ASSERT_TRUE(runMainLoopUntil([&] { return ends() == 1; }));

  writeFile(glabDir() / "mode", "hang");
  clock->advance(599s);
  StoreProbe::refreshMergeRequestInfo(*store);
  waitForLookups();
  EXPECT_EQ(runs().size(), 1u) << "no lookup started before 600 s";
  clock->advance(1s);
  StoreProbe::refreshMergeRequestInfo(*store);
  // The file is made before the stand-in's line is in it.
  ASSERT_TRUE(runMainLoopUntil([&] { return readFile(glabDir() / "child").ends_with('\n'); }));
  const pid_t child = std::stoi(readFile(glabDir() / "child"));
  const pid_t glab = std::stoi(logLines().back().substr(6));
  EXPECT_TRUE(runMainLoopUntil([&] { return !processExists(child) && !processExists(glab); }, 10s))
      << "the time limit ends the client and what it started";
  EXPECT_TRUE(store->mergeRequestInfo->empty());
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(Refresh, TenLinksAreLookedUpAtMostFourAtATime) {
  // The first four wait for each other, so four run at once however slowly
  // a loaded machine starts them; a fifth at once would be one too many.
  writeFile(glabDir() / "gate", "4");
  writeFile(glabDir() / "delay", "0.3");
  auto store = refreshStore();
  StoreProbe::write(store->sessions)
      .set({recordNaming({link(1), link(2), link(3), link(4), link(5)}),
            recordNaming({link(6), link(7), link(8), link(9), link(10)})});
  StoreProbe::refreshMergeRequestInfo(*store);
  ASSERT_TRUE(runMainLoopUntil([&] { return store->mergeRequestInfo->size() == 10; }, 60s));
  int running = 0;
  int most = 0;
  for (const std::string& line : logLines()) {
    running += line.rfind("start ", 0) == 0 ? 1 : -1;
    most = std::max(most, running);
  }
  EXPECT_EQ(most, 4);
}

TEST_F(Refresh, OnlyTheLastFiveLinksOfSessionsNotArchivedAreLookedUpEachOnce) {
  auto store = refreshStore();
  SessionRecord archived = recordNaming({link(99)});
  archived.archived = true;
  StoreProbe::write(store->sessions)
      .set({recordNaming({link(1), link(2), link(3), link(4), link(5), link(6)}), recordNaming({link(6)}), archived});
  StoreProbe::refreshMergeRequestInfo(*store);
  // Lookups are queued when the refresh runs: only these five were, and
  // each has run once its result is in.
  waitForLookups();
  EXPECT_EQ(store->mergeRequestInfo->size(), 5u);
  std::vector<std::string> made = runs();
  std::sort(made.begin(), made.end());
  std::vector<std::string> expected;
  for (int number : {2, 3, 4, 5, 6}) expected.push_back(argumentsFor(number));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(made, expected);
}

TEST_F(Refresh, AHostThatNoRemoteOfTheProjectUsesIsNeverAsked) {
  auto store = refreshStore();
  StoreProbe::write(store->sessions).set({recordNaming({link(3, "tokens.example.net")})});
  StoreProbe::refreshMergeRequestInfo(*store);
  waitForLookups();
  EXPECT_TRUE(runs().empty());
  EXPECT_TRUE(store->mergeRequestInfo->empty());
}

TEST(GitLabHostsTest, RemoteUrlsNameTheirHost) {
  const std::vector<std::pair<std::string, GitLabHosts::RemoteHost>> cases = {
      {"https://gitlab.example.com/g/p.git", {"gitlab.example.com", false}},
      {"https://user:secret@gitlab.example.com:8443/g/p.git", {"gitlab.example.com", false}},
      {"ssh://git@gitlab.example.com:2222/g/p.git", {"gitlab.example.com", true}},
      {"git@work-gitlab:g/p.git", {"work-gitlab", true}},
      {"/srv/git/p.git", {"", false}},
      {"file:///srv/git/p.git", {"", false}},
      {"../relative/p.git", {"", false}},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(GitLabHosts::hostOf(url), host) << url;
  EXPECT_EQ(GitLabHosts::remoteUrls("origin\thttps://a/b.git (fetch)\norigin\thttps://a/b.git (push)\n"),
            (std::vector<std::string>{"https://a/b.git", "https://a/b.git"}));
}

TEST_F(Refresh, AStoreReleasedDuringALookupDropsItsResult) {
  writeFile(glabDir() / "delay", "0.5");
  auto store = refreshStore();
  StoreProbe::write(store->sessions).set({recordNaming({link(5)})});
  StoreProbe::refreshMergeRequestInfo(*store);
  ASSERT_TRUE(runMainLoopUntil([&] { return runs().size() == 1; }));
  store.reset();
  waitForLookups();
  ASSERT_EQ(ends(), 1u);
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

// ---- Artifact titles ----------------------------------------------------------------

class ArtifactScan : public Refresh {
 protected:
  /// A transcript whose artifact was published before the last 512 KiB.
  std::filesystem::path transcriptWithOldArtifact(const std::string& id, const std::string& title) {
    const std::filesystem::path file = dir / "projects" / "-p" / "s.jsonl";
    std::ostringstream text;
    const std::string url = "https://claude.ai/artifact/" + id;
    text
        << R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Artifact","input":{"action":"publish"}}]}})"
        << "\n"
        << R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"Published )"
        << url << R"("}]},"toolUseResult":{"artifact_id":")" << id << R"(","url":")" << url << R"(","title":")" << title
        << R"("}})"
        << "\n";
    const std::string filler = R"({"type":"progress","data":")" + std::string(1000, 'x') + "\"}\n";
    for (int i = 0; i < 600; ++i) text << filler;
    writeFile(file, text.str());
    return file;
  }

  /// An agent record of session "s" whose links are read by the current rule.
  SessionRecord agentRecord(std::vector<std::string> artifacts) {
    SessionRecord record = makeRecord(project().string(), project().string());
    record.claudeSessionId = "s";
    record.linkRule = SessionRecord::currentLinkRule;
    record.artifacts = std::move(artifacts);
    return record;
  }

  /// Lets the poll find the transcript of `record`'s agent as it finds any
  /// agent's: the host reports the session running (as this test's own
  /// process), whose status file names the agent session.
  void pollFindsTranscript(FakeHost& host, SessionStore& store, const SessionRecord& record) {
    const auto pid = static_cast<std::int32_t>(::getpid());
    ASSERT_TRUE(host.serve(store, {HostSessionInfo{record.id, pid, record.cwd, true, std::nullopt}}));
    writeFile(
        dir / "sessions" / (std::to_string(pid) + ".json"),
        R"({"pid":)" + std::to_string(pid) + R"(,"sessionId":")" + record.claudeSessionId + R"(","status":"idle"})");
    StoreProbe::poll(store);
    ASSERT_TRUE(runMainLoopUntil([&] { return !StoreProbe::pollReading(store); }));
    ASSERT_NE(StoreProbe::transcript(store, record.claudeSessionId), nullptr);
  }

  /// Waits for the scan thread: work queued after the scans runs after
  /// them, and what it posts comes after what they posted.
  void waitForScans(SessionStore& store) {
    auto done = std::make_shared<bool>(false);
    StoreProbe::afterScans(store, [done] { *done = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return *done; }));
  }
};

TEST_F(ArtifactScan, ATitleBeyondTheTailIsFoundOnceAndSaved) {
  const std::filesystem::path file = transcriptWithOldArtifact("abc", "Release plan");
  FakeHost host(hostSocket());
  auto store = refreshStore();
  const SessionRecord record = agentRecord({"https://claude.ai/artifact/abc"});
  StoreProbe::write(store->sessions).set({record});
  TranscriptCursor tail(file);
  tail.refresh();
  EXPECT_FALSE(tail.artifactTitles().contains("abc")) << "the poll's own reading misses it";
  pollFindsTranscript(host, *store, record);
  EXPECT_FALSE(store->artifactTitles->contains("abc"));

  StoreProbe::findOlderArtifactTitles(*store);
  ASSERT_TRUE(runMainLoopUntil([&] { return store->artifactTitles->contains("abc"); }));
  EXPECT_EQ(store->artifactTitles->at("abc"), "Release plan");
  store->finishSaving();
  EXPECT_NE(readFile(stateFile()).find("Release plan"), std::string::npos);

  // Once a run: a title lost since is not looked for again.
  StoreProbe::write(store->artifactTitles).set({});
  StoreProbe::findOlderArtifactTitles(*store);
  waitForScans(*store);
  EXPECT_TRUE(store->artifactTitles->empty());
}

TEST_F(ArtifactScan, AScanThatFindsOnlyKnownTitlesWritesNothing) {
  transcriptWithOldArtifact("abc", "Release plan");
  FakeHost host(hostSocket());
  auto store = refreshStore();
  const SessionRecord record = agentRecord({"https://claude.ai/artifact/abc", "https://claude.ai/artifact/gone"});
  StoreProbe::write(store->sessions).set({record});
  StoreProbe::write(store->artifactTitles).set({{"abc", "Release plan"}});
  pollFindsTranscript(host, *store, record);
  store->finishSaving();
  const std::string saved = readFile(stateFile());
  int writes = 0;
  ScopedConnection counting = store->artifactTitles.changed.connect([&] { ++writes; });

  StoreProbe::findOlderArtifactTitles(*store);
  waitForScans(*store);
  EXPECT_EQ(writes, 0);
  store->finishSaving();
  EXPECT_EQ(readFile(stateFile()), saved) << "nothing saved";

  // Scanned all the same: a title the transcript gains later waits for the next run.
  transcriptWithOldArtifact("gone", "Gone for good");
  StoreProbe::findOlderArtifactTitles(*store);
  waitForScans(*store);
  EXPECT_EQ(writes, 0);
}

}  // namespace

// Test label: update
// The updater on the default main context against the tests' update server,
// with archives made and signed here.
#include "Updater/Updater.h"

#include "MainLoop.h"
#include "RunProcess.h"
#include "Spans.h"
#include "UpdateFixtures.h"
#include "UpdateServer.h"
#include "Waits.h"
#include "base/LoadedLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <map>

namespace fs = std::filesystem;
using Kind = Updater::Outcome::Kind;

namespace {

// The same text comes for a changed archive, another key and a malformed app key alike.
constexpr const char* notSigned = "The download isn't signed with this app's update key, so it wasn't installed.";
// Both a body that is no feed and an endless body end with this text.
constexpr const char* badFeed =
    "The feed isn't in the expected format: {\"version\": \"0.9\", \"url\": \"Parlowen-0.9.zip\"}.";

class UpdaterTest : public ::testing::Test {
 protected:
  // The updater goes first, then the loop runs until its workers are done and a while longer. This
  // lets their posted results arrive before temp, the server and services are destroyed.
  void TearDown() override {
    updater_.reset();
    EXPECT_TRUE(runMainLoopUntil([] { return Updater::runningWorkers() == 0; }));
    runMainLoopFor(nothingMoreHappensSpan);  // results posted by the last workers
  }

  // Called from setup_'s initializer, so it relies on server, key, install and updateDirectory
  // being declared, and thus built, before setup_.
  UpdaterSetup setup() {
    UpdaterSetup setup;
    setup.app = {"1.0", "org.parlowen.test", server.url("/feed.json"), key.publicText()};
    setup.installFolder = install;
    setup.updateDirectory = updateDirectory;
    // Roomy enough for a loaded machine; the tests of the limits shorten
    // the one they are about. Curl counts a response not yet begun as a
    // stall, so a short stall time ends a delayed download on its own.
    setup.limits.feedTimeout = std::chrono::seconds(10);
    setup.limits.connectTimeout = std::chrono::seconds(10);
    setup.limits.stallTime = std::chrono::seconds(20);
    setup.limits.checkInterval = std::chrono::hours(1);
    // The swap waits for this pid to end; the install test puts a child's pid in its place.
    setup.appPid = ::getpid();
    return setup;
  }

  // Built on first use, so a test may change setup_ or services before that. Resetting updater_
  // makes the next call build a new one with the changes.
  Updater& updater() {
    if (!updater_) updater_ = Updater::create(services, setup_);
    return *updater_;
  }

  // Serves a feed offering `version` and its archive, signed with `key`
  // unless `signature` says otherwise.
  void publish(const std::string& version, const std::string& zip, std::optional<std::string> signature = {}) {
    // The archive's path matches the url the feed gives, "Parlowen-" + version + ".zip", resolved
    // against the feed's address.
    server.serve("/Parlowen-" + version + ".zip", zip);
    server.serve("/feed.json", feedText(version, zip, signature));
  }

  std::string feedText(const std::string& version, const std::string& zip,
                       std::optional<std::string> signature = {}) const {
    // nullopt signs the zip with key, an empty string leaves the signature out of the feed, and
    // any other text is served as given.
    if (!signature) signature = key.sign(zip);
    Json::Value feed = {{"version", version}, {"url", "Parlowen-" + version + ".zip"}, {"notes", "What changed"}};
    if (!signature->empty()) feed["signature"] = *signature;
    return Json::write(feed);
  }

  Updater::Outcome checkAndWait() {
    std::optional<Updater::Outcome> outcome;
    // The callback runs on the main loop. After 20 seconds without it, a failed outcome reading
    // "no outcome" is returned so expectations fail instead of value() throwing.
    updater().check([&](const Updater::Outcome& result) { outcome = result; });
    EXPECT_TRUE(runMainLoopUntil([&] { return outcome.has_value(); }, std::chrono::seconds(20)));
    return outcome.value_or(Updater::Outcome{Kind::failed, std::nullopt, "no outcome"});
  }

  // Nothing of an attempt is left in the update directory but Next.
  std::vector<std::string> updateEntries() const {
    std::vector<std::string> names;
    std::error_code error;
    // With an error_code, a missing update directory gives an empty list instead of throwing.
    // Sorting keeps comparisons independent of directory order.
    for (fs::directory_iterator it(updateDirectory, error), end; !error && it != end; it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void expectNothingKept() {
    EXPECT_EQ(updater().staged(), std::nullopt);
    // rfind with position 0 matches only at the start, so this checks that no name has the prefix
    // attempt-.
    for (const auto& name : updateEntries()) EXPECT_NE(name.rfind("attempt-", 0), 0u) << name;
    EXPECT_FALSE(fs::exists(updateDirectory / "Next"));
  }

  TempDir temp;
  UpdateServer server;
  TestKey key;
  RecordingServices services;
  // Runs during member initialization, after temp exists, so the install folder is on disk before
  // setup_ reads install.
  fs::path install = [this] {
    makeInstallFolder(temp / "apps" / "Parlowen", "1.0");
    return temp / "apps" / "Parlowen";
  }();
  fs::path updateDirectory = temp / "data" / "org.parlowen.test" / "Update";
  UpdaterSetup setup_ = setup();
  std::shared_ptr<Updater> updater_;
};

TEST_F(UpdaterTest, StagesAGoodArchiveAndAnnouncesItOnce) {
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  auto outcome = checkAndWait();
  ASSERT_EQ(outcome.kind, Kind::available);
  EXPECT_EQ(outcome.offer->version, "1.1");
  EXPECT_EQ(outcome.offer->notes, "What changed");
  ASSERT_TRUE(updater().staged()) << updater().stageFailure("1.1").value_or("");
  EXPECT_EQ(updater().staged()->version, "1.1");
  EXPECT_EQ(updater().staged()->app, updateDirectory / "Next" / "unpacked" / "Parlowen");
  EXPECT_EQ(readFile(updater().staged()->app / "Info.json"), R"({"version":"1.1","id":"org.parlowen.test"})");
  EXPECT_EQ(updater().stageFailure("1.1"), std::nullopt);
  EXPECT_EQ(updater().stagingVersion(), std::nullopt);
  EXPECT_EQ(updateEntries(), std::vector<std::string>{"Next"});
  // Only the unpacked app remains; the downloaded zip is removed once unpacked.
  EXPECT_FALSE(fs::exists(updateDirectory / "Next" / "download.zip"));
  EXPECT_EQ(updater().visibleUpdate(), outcome.offer);

  // One notification, with id update-1.1, and the notified setting holds 1.1 so later checks do
  // not announce it again.
  ASSERT_EQ(services.notifications.size(), 1u);
  EXPECT_EQ(services.notifications[0].id, "update-1.1");
  EXPECT_EQ(services.notifications[0].title, "Parlowen 1.1 is available");
  EXPECT_EQ(services.notifications[0].body, "You have 1.0. Open Parlowen to update.");
  EXPECT_EQ(services.notified, "1.1");

  // Found again: nothing downloaded, nothing announced.
  EXPECT_EQ(checkAndWait().kind, Kind::available);
  // The staged 1.1 is still valid, so the second check makes no second archive request.
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 1);
  EXPECT_EQ(services.notifications.size(), 1u);
}

TEST_F(UpdaterTest, ADamagedStagedAppIsFetchedAgain) {
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  checkAndWait();
  ASSERT_TRUE(updater().staged());
  // The staged app now claims 1.0, so it no longer matches the offer and the next check downloads
  // it again, which makes two requests.
  writeFile(updater().staged()->app / "Info.json", R"({"version":"1.0","id":"org.parlowen.test"})");
  checkAndWait();
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 2);
  ASSERT_TRUE(updater().staged());
  EXPECT_EQ(readFile(updater().staged()->app / "Info.json"), R"({"version":"1.1","id":"org.parlowen.test"})");
}

TEST_F(UpdaterTest, LeftoversOfEarlierAttemptsGoAtStart) {
  // A partial attempt and an old Next exist before the updater is built; creating it removes the
  // attempt folder while Next stays.
  writeFile(updateDirectory / "attempt-Ab12Cd" / "download.zip", "partial");
  writeFile(updateDirectory / "Next" / "unpacked" / "Parlowen" / "Info.json", "{}");
  // Building the updater starts the removal, and waitUntil polls because the removal runs on a
  // worker.
  updater();
  // Removed on a worker: the window does not wait on the disk for them.
  EXPECT_TRUE(waitUntil([&] { return updateEntries() == std::vector<std::string>{"Next"}; }))
      << "left: " << ::testing::PrintToString(updateEntries());
}

TEST_F(UpdaterTest, RefusesAnArchiveNotSignedWithTheAppsKey) {
  const std::string zip = makeZip(appEntries("Parlowen", "1.1"));
  const TestKey other;
  std::string changed = zip;
  // Flipping the low bit of the middle byte keeps the size but breaks the signature.
  changed[changed.size() / 2] ^= 0x01;
  struct Row {
    const char* what;
    std::string served;
    std::string signature;
    std::optional<std::string> appKey;
  };
  // The last row's key is one byte short of libsodium's 32-byte public key, and it is still
  // reported as not signed.
  const Row rows[] = {
      {"a byte changed", changed, key.sign(zip), key.publicText()},
      {"another key", zip, other.sign(zip), key.publicText()},
      {"a 31-byte key", zip, key.sign(zip), Base64::encode(std::span(key.publicKey).first(31))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The app key is read from setup_ when the updater is built, so each row builds a new one.
    updater_.reset();
    setup_.app.publicKey = row.appKey;
    publish("1.1", row.served, row.signature);
    EXPECT_EQ(checkAndWait().kind, Kind::available);
    EXPECT_EQ(updater().stageFailure("1.1"), notSigned);
    EXPECT_FALSE(updater().offersDownload("1.1"));
    expectNothingKept();
    // The manual check offers no download of it either.
    services.answers = {0};
    // The alert's only button is Later, which is answer 0, so nothing is opened.
    updater().checkManually();
    ASSERT_TRUE(runMainLoopUntil([&] { return !services.alerts.empty(); }));
    EXPECT_EQ(services.alerts.back().buttons, std::vector<std::string>{"Later"});
    EXPECT_TRUE(services.opened.empty());
    services.alerts.clear();
  }
}

TEST_F(UpdaterTest, WithoutASignatureTheOfferIsShownButNeverDownloaded) {
  // The feed carries no signature, so the archive is never requested. Yet offersDownload stays
  // true, and answer 0, Download, opens the archive's address.
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")), "");
  auto outcome = checkAndWait();
  EXPECT_EQ(outcome.kind, Kind::available);
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 0);
  EXPECT_EQ(updater().stageFailure("1.1"), std::nullopt);
  EXPECT_TRUE(updater().offersDownload("1.1"));
  EXPECT_EQ(services.notifications.size(), 1u);

  services.answers = {0};
  updater().checkManually();
  ASSERT_TRUE(runMainLoopUntil([&] { return !services.alerts.empty(); }));
  EXPECT_EQ(services.alerts[0].message, "Parlowen 1.1 is available");
  EXPECT_EQ(services.alerts[0].informative, "You have 1.0.\n\nWhat changed");
  EXPECT_EQ(services.alerts[0].buttons, (std::vector<std::string>{"Download", "Later"}));
  EXPECT_EQ(services.opened, std::vector<std::string>{server.url("/Parlowen-1.1.zip")});
}

TEST_F(UpdaterTest, TheStagedAppMustBeTheOfferedVersion) {
  // The archive holds 1.0 while the feed offers 1.1.
  publish("1.1", makeZip(appEntries("Parlowen", "1.0")));
  EXPECT_EQ(checkAndWait().kind, Kind::available);
  EXPECT_EQ(updater().stageFailure("1.1"), "The downloaded app isn't Parlowen 1.1.");
  expectNothingKept();

  // The right version under another id gets the same refusal.
  publish("1.1", makeZip(appEntries("Parlowen", "1.1", "org.other.app")));
  checkAndWait();
  EXPECT_EQ(updater().stageFailure("1.1"), "The downloaded app isn't Parlowen 1.1.");

  auto incomplete = appEntries("Parlowen", "1.1");
  // Index 2 is bin/parlowen-host in appEntries' order; a shell script there is taken as missing
  // the program.
  incomplete[2].data = "#!/bin/sh\n";  // bin/parlowen-host is no program for this machine
  publish("1.1", makeZip(incomplete));
  checkAndWait();
  EXPECT_EQ(updater().stageFailure("1.1"), "The downloaded app is incomplete.");
  expectNothingKept();

  auto extra = appEntries("Parlowen", "1.1");
  // canInstall refuses a folder holding files beyond the app's own, as AppInstallTest's extra
  // folder shows.
  extra.push_back({"Parlowen/lib/libextra.so", ZipEntry::Kind::file, "x", 0644});  // could not update again
  publish("1.1", makeZip(extra));
  checkAndWait();
  EXPECT_EQ(updater().stageFailure("1.1"), "The downloaded app is incomplete.");

  // An app claiming 1.1.0 is accepted for the offered 1.1.
  publish("1.1", makeZip(appEntries("Parlowen", "1.1.0")));
  checkAndWait();
  ASSERT_TRUE(updater().staged());
  EXPECT_EQ(updater().stageFailure("1.1"), std::nullopt);
}

TEST_F(UpdaterTest, FindsTheAppAtTheTopOrOneFolderDown) {
  // Two folders down is one too deep.
  publish("1.1", makeZip(appEntries("a/b/Parlowen", "1.1")));
  checkAndWait();
  EXPECT_EQ(updater().stageFailure("1.1"), "The download holds no Parlowen folder.");
  expectNothingKept();

  publish("1.1", makeZip(appEntries("release/Parlowen", "1.1")));
  checkAndWait();
  ASSERT_TRUE(updater().staged());
  EXPECT_EQ(updater().staged()->app, updateDirectory / "Next" / "unpacked" / "release" / "Parlowen");

  // With both a/Parlowen and a top-level Parlowen, the top-level one is chosen.
  auto both = appEntries("a/Parlowen", "1.2");
  for (auto& entry : appEntries("Parlowen", "1.2")) both.push_back(entry);
  publish("1.2", makeZip(both));
  checkAndWait();
  ASSERT_TRUE(updater().staged());
  EXPECT_EQ(updater().staged()->app, updateDirectory / "Next" / "unpacked" / "Parlowen");
}

TEST_F(UpdaterTest, RefusesArchivesThatReachOutOfTheirFolder) {
  // The sentinel sits in the update directory, beside the attempts that unpack there.
  const fs::path sentinel = updateDirectory / "sentinel";
  writeFile(sentinel / "keep", "untouched");
  struct Row {
    const char* what;
    std::vector<ZipEntry> entries;
  };
  const Row rows[] = {
      {"dot-dot", {{"../../../../sentinel/x", ZipEntry::Kind::file, "x", 0644}}},
      {"absolute", {{(sentinel / "y").string(), ZipEntry::Kind::file, "y", 0644}}},
      {"link out", {{"Parlowen/share/out", ZipEntry::Kind::symlink, "../../../../../sentinel", 0777}}},
      {"link out through a link to its own folder",
       {{"Parlowen/share/s", ZipEntry::Kind::symlink, ".", 0777},
        {"Parlowen/share/out", ZipEntry::Kind::symlink, "s/s/s/s/../../../../sentinel", 0777}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto entries = appEntries("Parlowen", "1.1");
    entries.insert(entries.end(), row.entries.begin(), row.entries.end());
    publish("1.1", makeZip(entries));
    checkAndWait();
    EXPECT_EQ(updater().stageFailure("1.1"), "Couldn't unpack the download.");
    expectNothingKept();
    EXPECT_EQ(std::distance(fs::directory_iterator(sentinel), fs::directory_iterator()), 1);
  }
  auto through = appEntries("Parlowen", "1.1");
  // docs points at bin, so the next entry would land in bin through the link; the whole archive is
  // refused.
  through.push_back({"Parlowen/share/docs", ZipEntry::Kind::symlink, "../bin", 0777});
  through.push_back({"Parlowen/share/docs/evil", ZipEntry::Kind::file, "x", 0755});
  publish("1.1", makeZip(through));
  checkAndWait();
  EXPECT_EQ(updater().stageFailure("1.1"), "Couldn't unpack the download.");
  expectNothingKept();
}

TEST_F(UpdaterTest, FeedFailuresEndTheCheckWithAReason) {
  // With a 1-second feed limit, every row must end in under 5 seconds, well below the 10-second
  // connect and 20-second stall limits.
  setup_.limits.feedTimeout = std::chrono::seconds(1);
  // Failures of the transfer itself are told in libcurl's words.
  struct Row {
    const char* what;
    const char* rules;
    std::string body;
    std::string failure;
    bool exact;
  };
  const Row rows[] = {
      {"404", R"({"/feed.json": {"status": 404}})", "{}", "The server answered 404.", true},
      {"not a feed", "{}", R"({"version": 2})", badFeed, true},
      {"endless", R"({"/feed.json": {"endless": true}})", "{}", badFeed, true},
      {"trickling", R"({"/feed.json": {"trickle": [8, 0.3]}})", std::string(200, ' ') + "{}", "timed out", false},
      {"redirect to file", R"({"/feed.json": {"redirect": "file:///etc/passwd"}})", "{}", "\"file\"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    server.serve("/feed.json", row.body);
    server.setRules(row.rules);
    const auto start = std::chrono::steady_clock::now();
    auto outcome = checkAndWait();
    EXPECT_EQ(outcome.kind, Kind::failed);
    // Exact rows compare the whole message; the rest look only for a fragment of libcurl's words.
    if (row.exact) {
      EXPECT_EQ(outcome.failure, row.failure);
    } else {
      EXPECT_NE(outcome.failure.find(row.failure), std::string::npos) << outcome.failure;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(updater().available(), std::nullopt);
  }
}

TEST_F(UpdaterTest, ArchiveFailuresLeaveNothingBehind) {
  // The bound is 65536 bytes. 100 KiB of random bytes stays above it after compression, so the
  // oversized row fails on size, as the endless one does.
  setup_.limits.archiveMaxBytes = 64 << 10;
  setup_.limits.stallTime = std::chrono::seconds(1);
  const std::string zip = makeZip(appEntries("Parlowen", "1.1"));
  Bytes noise(100 << 10);
  randombytes_buf(noise.data(), noise.size());  // does not compress
  const std::string large = makeZip({{"Parlowen/big", ZipEntry::Kind::file, std::string(asText(noise)), 0644}});
  const std::string tooLarge = "The download is larger than an update can be.";
  struct Row {
    const char* what;
    const char* rules;
    std::string zip;
    std::string failure;
    bool exact;
  };
  const Row rows[] = {
      {"404", R"({"/Parlowen-1.1.zip": {"status": 404}})", zip, "The server answered 404.", true},
      {"oversized", "{}", large, tooLarge, true},
      {"endless", R"({"/Parlowen-1.1.zip": {"endless": true}})", zip, tooLarge, true},
      {"stalled", R"({"/Parlowen-1.1.zip": {"trickle": [64, 0.5]}})", zip, "too slow", false},
      {"redirect to file", R"({"/Parlowen-1.1.zip": {"redirect": "file:///etc/passwd"}})", zip, "\"file\"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    publish("1.1", row.zip);
    server.setRules(row.rules);
    // The feed itself is fine, so the check still says available and the failure is kept for
    // stageFailure.
    EXPECT_EQ(checkAndWait().kind, Kind::available);
    auto failure = updater().stageFailure("1.1");
    ASSERT_TRUE(failure);
    if (row.exact) {
      EXPECT_EQ(*failure, row.failure);
    } else {
      EXPECT_NE(failure->find(row.failure), std::string::npos) << *failure;
    }
    expectNothingKept();
  }
}

// A full disk fails the archive's writes like a file-size limit does.
TEST_F(UpdaterTest, AFailedWriteEndsTheAttemptWithNothingLeft) {
  Bytes noise(100 << 10);
  randombytes_buf(noise.data(), noise.size());
  publish("1.1", makeZip({{"Parlowen/big", ZipEntry::Kind::file, std::string(asText(noise)), 0644}}));
  // The original limit is kept so it can be restored right after the check, before any expectation
  // writes files.
  rlimit original{};
  ::getrlimit(RLIMIT_FSIZE, &original);
  // Ignoring SIGXFSZ means a write past the limit fails with EFBIG instead of killing the test
  // process.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = original;
  // 32768 bytes, less than the 100 KiB file the archive must unpack.
  small.rlim_cur = 32 << 10;
  ::setrlimit(RLIMIT_FSIZE, &small);
  checkAndWait();
  ::setrlimit(RLIMIT_FSIZE, &original);
  ::signal(SIGXFSZ, previous);
  // The failure is the system's own text for EFBIG.
  EXPECT_EQ(updater().stageFailure("1.1"), std::strerror(EFBIG));
  expectNothingKept();
}

TEST_F(UpdaterTest, FollowsAFewRedirectsOverHttp) {
  const std::string zip = makeZip(appEntries("Parlowen", "1.1"));
  publish("1.1", zip);
  server.serve("/moved.json", feedText("1.1", zip));
  // One redirect is followed: moved.json is asked for once and the archive is staged.
  server.setRules(R"({"/feed.json": {"redirect": "/moved.json"}})");
  EXPECT_EQ(checkAndWait().kind, Kind::available);
  EXPECT_EQ(server.requests("/moved.json"), 1);
  EXPECT_TRUE(updater().staged());

  // Six in a row are too many.
  server.setRules(R"({"/feed.json": {"redirect": "/r1"}, "/r1": {"redirect": "/r2"}, "/r2": {"redirect": "/r3"},
                      "/r3": {"redirect": "/r4"}, "/r4": {"redirect": "/r5"}, "/r5": {"redirect": "/moved.json"}})");
  // moved.json stays at one request, so the chain is cut before its end and the check fails.
  auto outcome = checkAndWait();
  EXPECT_EQ(outcome.kind, Kind::failed);
  EXPECT_EQ(server.requests("/moved.json"), 1);
}

TEST_F(UpdaterTest, TwoChecksShareOneDownload) {
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  // The half-second delay keeps the first download running when the second check arrives. Both
  // fetch the feed, but the zip is fetched once and announced once.
  server.setRules(R"({"/Parlowen-1.1.zip": {"delay": 0.5}})");
  std::vector<Updater::Outcome> outcomes;
  updater().check([&](const Updater::Outcome& outcome) { outcomes.push_back(outcome); });
  updater().check([&](const Updater::Outcome& outcome) { outcomes.push_back(outcome); });
  ASSERT_TRUE(runMainLoopUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[0].kind, Kind::available);
  EXPECT_EQ(outcomes[1].kind, Kind::available);
  EXPECT_EQ(server.requests("/feed.json"), 2);
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 1);
  EXPECT_TRUE(updater().staged());
  EXPECT_EQ(services.notifications.size(), 1u);
}

TEST_F(UpdaterTest, ANewerVersionCancelsAnOlderDownload) {
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  // A 30-second delay keeps the 1.1 download running; the 10-second bound below shows the newer
  // check cancels it instead of waiting.
  server.setRules(R"({"/Parlowen-1.1.zip": {"delay": 30}})");
  std::optional<Updater::Outcome> older;
  const auto start = std::chrono::steady_clock::now();
  updater().check([&](const Updater::Outcome& outcome) { older = outcome; });
  // One request for the zip shows the 1.1 download is under way.
  ASSERT_TRUE(runMainLoopUntil([&] { return server.requests("/Parlowen-1.1.zip") == 1; }));
  EXPECT_EQ(updater().stagingVersion(), "1.1");

  publish("1.2", makeZip(appEntries("Parlowen", "1.2")));
  auto newer = checkAndWait();
  ASSERT_TRUE(runMainLoopUntil([&] { return older.has_value(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(newer.offer->version, "1.2");
  ASSERT_TRUE(updater().staged());
  EXPECT_EQ(updater().staged()->version, "1.2");
  // A cancelled download leaves no failure, and its attempt folder is gone.
  EXPECT_EQ(updater().stageFailure("1.1"), std::nullopt);
  EXPECT_EQ(updater().stagingVersion(), std::nullopt);
  EXPECT_EQ(updateEntries(), std::vector<std::string>{"Next"});
}

TEST_F(UpdaterTest, AFailureShowsOnlyForItsVersionUntilAnotherAttempt) {
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  // The 404 is recorded for 1.1 only; 1.2 shows nothing.
  server.setRules(R"({"/Parlowen-1.1.zip": {"status": 404}})");
  checkAndWait();
  EXPECT_EQ(updater().stageFailure("1.1"), "The server answered 404.");
  EXPECT_EQ(updater().stageFailure("1.2"), std::nullopt);

  // A retry of the same version still shows it while it runs.
  server.setRules(R"({"/Parlowen-1.1.zip": {"delay": 0.5}})");
  // A retry of 1.1 keeps the old failure visible while it stages, and clears it once staged.
  updater().check();
  ASSERT_TRUE(runMainLoopUntil([&] { return updater().stagingVersion().has_value(); }));
  EXPECT_EQ(updater().stageFailure("1.1"), "The server answered 404.");
  ASSERT_TRUE(runMainLoopUntil([&] { return updater().staged().has_value(); }));
  EXPECT_EQ(updater().stageFailure("1.1"), std::nullopt);
}

TEST_F(UpdaterTest, ASkippedVersionIsNeitherAnnouncedNorStagedUntilCheckedByHand) {
  // With 1.1 skipped, an automatic check finds it but neither shows it, announces it, nor
  // downloads it.
  services.skipped = "1.1";
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  EXPECT_EQ(checkAndWait().kind, Kind::available);
  EXPECT_TRUE(updater().available());
  EXPECT_EQ(updater().visibleUpdate(), std::nullopt);
  EXPECT_TRUE(services.notifications.empty());
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 0);

  // Checking by hand clears the skip and stages 1.1, hence Restart to Update. Answer 1 is Later,
  // so nothing quits, and skip() sets the skip again.
  services.answers = {1};  // Later
  updater().checkManually();
  ASSERT_TRUE(runMainLoopUntil([&] { return !services.alerts.empty(); }));
  EXPECT_FALSE(services.skipped.has_value());
  EXPECT_EQ(services.alerts[0].buttons, (std::vector<std::string>{"Restart to Update", "Later"}));
  EXPECT_EQ(services.quits, 0);
  EXPECT_TRUE(updater().visibleUpdate());

  updater().skip();
  EXPECT_EQ(services.skipped, "1.1");
  EXPECT_EQ(updater().visibleUpdate(), std::nullopt);
}

TEST_F(UpdaterTest, ManualChecksSayWhatTheyFound) {
  // With no feed address at all, the alert says where to enter one.
  setup_.app.feedURL = std::nullopt;
  updater().checkManually();
  ASSERT_TRUE(runMainLoopUntil([&] { return services.alerts.size() == 1; }));
  EXPECT_EQ(services.alerts[0].message, "No update feed");
  EXPECT_EQ(services.alerts[0].informative, "Enter the feed address under Update feed in Settings.");

  // A user address that is no address does not fall back to the built-in one.
  updater_.reset();
  setup_.app.feedURL = server.url("/feed.json");
  services.feedURL = "ftp://example.org/feed.json";
  EXPECT_EQ(checkAndWait().kind, Kind::noFeed);
  // A user address of only whitespace counts as none, so the built-in feed is used. It offers
  // 1.0.0, which counts as the running 1.0.
  services.feedURL = " \n";
  publish("1.0.0", makeZip(appEntries("Parlowen", "1.0.0")));
  updater().checkManually();
  ASSERT_TRUE(runMainLoopUntil([&] { return services.alerts.size() == 2; }));
  EXPECT_EQ(services.alerts[1].message, "Parlowen is up to date");
  EXPECT_EQ(services.alerts[1].informative, "You have 1.0, the newest version.");

  // A 500 status ends the manual check with the server's answer.
  server.setRules(R"({"/feed.json": {"status": 500}})");
  updater().checkManually();
  ASSERT_TRUE(runMainLoopUntil([&] { return services.alerts.size() == 3; }));
  EXPECT_EQ(services.alerts[2].message, "Couldn't check for updates");
  EXPECT_EQ(services.alerts[2].informative, "The server answered 500.");
}

// Settings shows a manual check as running from this count; it must last
// through the download a check waits for and be over when the alert shows.
TEST_F(UpdaterTest, AManualCheckCountsAsRunningUntilItsAlert) {
  const std::string zip = makeZip(appEntries("Parlowen", "1.1"));
  server.serve("/Parlowen-1.1.zip", zip);
  // Two checks at once; `atOnce` is what was heard before the loop ran.
  struct Row {
    const char* what;
    std::string feed;
    const char* rules;
    const char* message;
    std::vector<int> atOnce, atAlert;
  };
  // Each feed row hears 1 then 2 as the two checks start. The first alert opens with one check
  // still counted and the second with none. Without a feed, each check starts and ends before
  // checkManually returns.
  const Row rows[] = {
      {"up to date",
       R"({"version":"1.0","url":"x.zip"})",
       R"({"/feed.json": {"delay": 0.3}})",
       "Parlowen is up to date",
       {1, 2},
       {1, 0}},
      {"failed",
       "{}",
       R"({"/feed.json": {"status": 500, "delay": 0.3}})",
       "Couldn't check for updates",
       {1, 2},
       {1, 0}},
      {"downloading",
       feedText("1.1", zip),
       R"({"/Parlowen-1.1.zip": {"delay": 0.5}})",
       "Parlowen 1.1 is available",
       {1, 2},
       {1, 0}},
      // Without a feed there is nothing to wait for: each is told at once.
      {"no feed", "", "{}", "No update feed", {1, 0, 1, 0}, {0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    updater_.reset();
    setup_.app.feedURL = row.feed.empty() ? std::nullopt : std::optional(server.url("/feed.json"));
    server.serve("/feed.json", row.feed);
    server.setRules(row.rules);
    services.alerts.clear();
    // One Later for each of the two alerts.
    services.answers = {1, 1};  // Later: never installs over the test
    std::vector<int> heard, atAlert;
    // heard is a local, so the connection is dropped at the end of each row.
    auto listening = updater().signalChanged().connect([&] { heard.push_back(updater().manualChecksRunning()); });
    services.onAlert = [&] { atAlert.push_back(updater().manualChecksRunning()); };
    updater().checkManually();
    updater().checkManually();
    EXPECT_EQ(heard, row.atOnce);
    if (std::string(row.what) == "downloading") {
      // While the download runs, both manual checks still count.
      ASSERT_TRUE(runMainLoopUntil([&] { return updater().stagingVersion().has_value(); }));
      EXPECT_EQ(updater().manualChecksRunning(), 2);
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return services.alerts.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(atAlert, row.atAlert);
    EXPECT_EQ(services.alerts.back().message, row.message);
    EXPECT_EQ(updater().manualChecksRunning(), 0);
    listening.disconnect();
  }
  services.onAlert = nullptr;
}

TEST_F(UpdaterTest, AnAppThatCannotInstallNeverDownloads) {
  // The README makes the install not one of its own: the offer is still announced, but nothing is
  // downloaded.
  writeFile(install / "README", "not an install of its own");
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  EXPECT_EQ(checkAndWait().kind, Kind::available);
  EXPECT_FALSE(updater().canInstall());
  EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 0);
  EXPECT_EQ(services.notifications.size(), 1u);
}

// Run by TheUserIsToldWhichLibraryIsMissingBeforeAnyDownload, each time in
// a process of its own whose libraries are opened from a folder
// (LoadedLibrary) where one is missing or broken; it passes what the user
// is to be told and the reason the loader gives.
TEST_F(UpdaterTest, DISABLED_WithoutALibraryItNeedsNothingIsDownloaded) {
  // Both are set by the parent test; run directly, this test skips.
  const char* told = std::getenv("UPDATER_TEST_TOLD");
  const char* reason = std::getenv("UPDATER_TEST_REASON");
  if (told == nullptr || reason == nullptr) {
    GTEST_SKIP() << "run by TheUserIsToldWhichLibraryIsMissingBeforeAnyDownload";
  }
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  // Every check after the first says the same, and still downloads nothing.
  for (int check = 1; check <= 2; ++check) {
    SCOPED_TRACE("check " + std::to_string(check));
    EXPECT_EQ(checkAndWait().kind, Kind::available);
    const std::optional<std::string> failure = updater().stageFailure("1.1");
    ASSERT_TRUE(failure);
    // The failure begins with what the user is told and includes the loader's own reason.
    EXPECT_TRUE(failure->starts_with(told)) << *failure;
    EXPECT_NE(failure->find(reason), std::string::npos) << *failure;
    EXPECT_EQ(server.requests("/Parlowen-1.1.zip"), 0);
    expectNothingKept();
    // Not taken for a bad signature: the user may still download it by hand.
    EXPECT_TRUE(updater().offersDownload("1.1"));
  }
}

// The path of the library the dynamic linker finds for `soname`, by one of
// its functions.
fs::path libraryPath(const char* soname, const char* function) {
  // One function is looked up so that dladdr can map its address back to the file it was loaded
  // from.
  const LoadedLibrary::Functions found = LoadedLibrary::open(soname, {function});
  Dl_info info{};
  // An empty path means the library or the function was not found.
  if (!found.failure.empty() || ::dladdr(found.addresses.front(), &info) == 0) return {};
  return info.dli_fname;
}

// A libsodium that cannot be loaded checks no signature, which is no bad
// signature, and a libarchive that cannot be loaded unpacks nothing, which
// is no damaged download: the user is told which of the two the app lacks,
// and why, and nothing is downloaded or installed.
TEST_F(UpdaterTest, TheUserIsToldWhichLibraryIsMissingBeforeAnyDownload) {
  // The real files of the three libraries in this process, linked into a fresh folder for each
  // row.
  const std::map<std::string, fs::path> found{
      {"libcurl.so.4", libraryPath("libcurl.so.4", "curl_easy_init")},
      {"libarchive.so.13", libraryPath("libarchive.so.13", "archive_read_new")},
      {"libsodium.so.23", libraryPath("libsodium.so.23", "sodium_init")},
  };
  // Every row needs all three, so a missing one stops the test here.
  for (const auto& [soname, path] : found) ASSERT_FALSE(path.empty()) << soname;
  const std::string uncheckable = "Parlowen can't check an update's signature, so it didn't download it. ";
  const std::string unpackable = "Parlowen can't unpack an update, so it didn't download it. ";
  struct Row {
    const char* what;
    std::string soname;             // the library taken away
    std::optional<std::string> as;  // another library put in its place; none: missing
    std::string damaged;            // else written in its place
    std::string told;
    const char* reason;
  };
  const Row rows[] = {
      {"libsodium missing", "libsodium.so.23", std::nullopt, "", uncheckable,
       "libsodium.so.23: cannot open shared object file: No such file or directory"},
      {"libsodium damaged", "libsodium.so.23", std::nullopt, "not a library", uncheckable,
       "libsodium.so.23: file too short"},
      {"libsodium without its functions", "libsodium.so.23", "libarchive.so.13", "", uncheckable,
       "libsodium.so.23 has no sodium_init"},
      {"libarchive missing", "libarchive.so.13", std::nullopt, "", unpackable,
       "libarchive.so.13: cannot open shared object file: No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TempDir libraries;
    // Every library except the row's own is linked in; the row's own is absent, a link to another
    // library, or plain text.
    for (const auto& [soname, path] : found) {
      if (soname != row.soname) fs::create_symlink(path, libraries.path() / soname);
    }
    // libarchive under libsodium's name loads but has no sodium_init.
    if (row.as) fs::create_symlink(found.at(*row.as), libraries.path() / row.soname);
    // A short text file makes the loader report "file too short".
    if (!row.damaged.empty()) writeFile(libraries.path() / row.soname, row.damaged);
    // Runs this test binary again through /usr/bin/env, with the library folder and the expected
    // texts set, allowing only the disabled test. It must exit 0 and report one passed test.
    const ProcessResult run =
        runProcess({"/usr/bin/env", std::string(LoadedLibrary::folderVariable) + "=" + libraries.path().string(),
                    "UPDATER_TEST_TOLD=" + row.told, std::string("UPDATER_TEST_REASON=") + row.reason,
                    fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                    "--gtest_filter=UpdaterTest.DISABLED_WithoutALibraryItNeedsNothingIsDownloaded"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
  }
}

TEST_F(UpdaterTest, TheLoopChecksAtOnceAndAgainAfterItsInterval) {
  // Short, so that a few checks come within the test; half of it is too
  // little for one loop to check again, and over two of them are enough
  // for a loop that should not run to check.
  constexpr auto interval = std::chrono::milliseconds(200);
  // 200 ms, so three requests arrive quickly.
  setup_.limits.checkInterval = interval;
  server.serve("/feed.json", R"({"version":"1.0","url":"x.zip"})");
  updater().start();
  updater().start();
  EXPECT_TRUE(updater().looping());
  ASSERT_TRUE(runMainLoopUntil([&] { return server.requests("/feed.json") >= 3; }));
  runMainLoopFor(interval / 2);
  // After three or more requests and half an interval more, a single loop can have made at most
  // four.
  EXPECT_LE(server.requests("/feed.json"), 4);  // one loop, not two

  updater_.reset();
  // With automatic checks off, start makes no request over two and a half intervals, 500 ms.
  services.automaticChecks = false;
  const int before = server.requests("/feed.json");
  updater().start();
  runMainLoopFor(interval * 5 / 2);
  EXPECT_EQ(server.requests("/feed.json"), before);
}

TEST_F(UpdaterTest, ADamagedStagedAppIsNotInstalled) {
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  checkAndWait();
  ASSERT_TRUE(updater().staged());
  // Removing parlowen-host damages the staged app. installAndRestart then drops it without
  // quitting or alerting, and the install keeps 1.0.
  fs::remove(updater().staged()->app / "bin" / "parlowen-host");
  updater().installAndRestart();
  EXPECT_EQ(updater().staged(), std::nullopt);
  EXPECT_EQ(services.quits, 0);
  EXPECT_TRUE(services.alerts.empty());
  EXPECT_EQ(readFile(install / "Info.json"), R"({"version":"1.0","id":"org.parlowen.test"})");
}

TEST_F(UpdaterTest, InstallsByTheSwapScriptOnceTheAppHasQuit) {
  pid_t app = -1;
  char sleepArg0[] = "/bin/sleep";
  char sleepArg1[] = "30";
  char* argv[] = {sleepArg0, sleepArg1, nullptr};
  // Spawns /bin/sleep 30 and gives its pid as the app's, so the swap waits on a process the test
  // ends itself.
  ASSERT_EQ(posix_spawn(&app, argv[0], nullptr, nullptr, argv, nullptr), 0);
  setup_.appPid = app;
  publish("1.1", makeZip(appEntries("Parlowen", "1.1")));
  checkAndWait();
  ASSERT_TRUE(updater().staged());

  updater().installAndRestart();
  // The app is asked to quit once, and the Previous folder exists at once.
  EXPECT_EQ(services.quits, 1);
  EXPECT_TRUE(services.alerts.empty());
  EXPECT_TRUE(fs::is_directory(updateDirectory / "Previous"));
  // Long enough for the swap script to start and swap, were it not waiting
  // for the app to end.
  constexpr auto aSwapScriptsStart = std::chrono::milliseconds(300);
  runMainLoopFor(aSwapScriptsStart);
  // 300 ms on, the install is unchanged while the process lives.
  EXPECT_EQ(readFile(install / "Info.json"), R"({"version":"1.0","id":"org.parlowen.test"})");  // still waiting

  ::kill(app, SIGTERM);
  ::waitpid(app, nullptr, 0);
  // Once the process is killed and reaped, the install becomes 1.1, the old app sits under
  // Previous as "Parlowen 1.0", and the unpacked app has been moved out of Next.
  EXPECT_TRUE(runMainLoopUntil(
      [&] { return readFile(install / "Info.json") == R"({"version":"1.1","id":"org.parlowen.test"})"; }));
  EXPECT_EQ(readFile(updateDirectory / "Previous" / "Parlowen 1.0" / "Info.json"),
            R"({"version":"1.0","id":"org.parlowen.test"})");
  EXPECT_FALSE(fs::exists(updateDirectory / "Next" / "unpacked" / "Parlowen"));
}

}  // namespace

// Test label: store
#include "PeakMemory.h"
#include "Sanitizers.h"
#include "Store/DefaultsFile.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

#include "base/Json.h"
#include "base/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

// Reads the file's whole text and parses it as JSON; the tests below use it only on files the
// store has just written.
Json::Value readJson(const std::filesystem::path& file) { return Json::parse(readFile(file)); }

}  // namespace

// Adds nothing to StoreTest; makeStore, defaults, clock, defaultsFile and stateFile all come from
// that base.
class DefaultsTest : public StoreTest {};

// The store's properties start as their keys' fallbacks in the table: one
// that read its key with a fallback of its own starts otherwise.
TEST_F(DefaultsTest, WithoutAFileTheStoreStartsWithTheInitialValuesAndWritesNothing) {
  const Settings& keys = Settings::keys();
  auto store = makeStore();
  EXPECT_EQ(*store->fontSize, keys.terminalFontSize.fallback());
  EXPECT_EQ(*store->scrollSpeed, keys.terminalScrollSpeed.fallback());
  EXPECT_EQ(*store->groupOrder, keys.groupOrder.fallback());
  EXPECT_EQ(*store->sectionOrder, keys.sectionOrder.fallback());
  EXPECT_EQ(*store->manualOrder, keys.manualOrder.fallback());
  EXPECT_EQ(std::vector(store->collapsedGroups->begin(), store->collapsedGroups->end()),
            keys.collapsedGroups.fallback());
  EXPECT_FALSE(store->selectedId->has_value());
  // Sixty seconds is well past the one turn a write waits for, so a write that had been scheduled
  // would have run by the drain; nothing changed, so no defaults file appears.
  clock->advance(Seconds(60));
  defaults->drain();
  EXPECT_FALSE(std::filesystem::exists(defaultsFile()));
  store->finishSaving();
  EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

// Each case pairs a file's text with what the store should read from it. sectionOrders counts the
// entries of the sectionOrder map, and collapsed is a set, so repeated names collapse into one.
TEST_F(DefaultsTest, OnlyValuesOfTheRightJsonTypeAreRead) {
  struct Case {
    std::string json;
    double fontSize;
    double scrollSpeed;
    std::vector<std::string> groupOrder;
    std::size_t sectionOrders;
    std::set<std::string> collapsed;
  };
  // A value of another type reads as the key's fallback.
  const double font = Settings::keys().terminalFontSize.fallback();
  const double speed = Settings::keys().terminalScrollSpeed.fallback();
  // One wrong element rejects the whole value, not just that element. In case five, "status" holds
  // the number 2, so the map reads as its fallback with 0 entries. In case six every list holds
  // only strings, so both entries are kept: 2. In case four, ["x", "x"] reads into the set as
  // {"x"}.
  const Case cases[] = {
      {R"({"terminalFontSize": "14", "terminalScrollSpeed": true})", font, speed, {}, 0, {}},
      {R"({"terminalFontSize": 14, "terminalScrollSpeed": 2.5})", 14.0, 2.5, {}, 0, {}},
      {R"({"groupOrder": ["a", 1], "collapsedGroups": "a"})", font, speed, {}, 0, {}},
      {R"({"groupOrder": ["b", "a"], "collapsedGroups": ["x", "x"]})", font, speed, {"b", "a"}, 0, {"x"}},
      {R"({"sectionOrder": {"worktree": ["a"], "status": ["b", 2]}})", font, speed, {}, 0, {}},
      {R"({"sectionOrder": {"worktree": ["a"], "status": []}})", font, speed, {}, 2, {}},
      {R"({"sectionOrder": ["worktree"]})", font, speed, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    writeFile(defaultsFile(), c.json);
    // Drops the loaded defaults so the next store reads this case's file rather than the one
    // loaded before.
    defaults.reset();
    auto store = makeStore();
    EXPECT_EQ(*store->fontSize, c.fontSize);
    EXPECT_EQ(*store->scrollSpeed, c.scrollSpeed);
    EXPECT_EQ(*store->groupOrder, c.groupOrder);
    EXPECT_EQ(store->sectionOrder->size(), c.sectionOrders);
    EXPECT_EQ(*store->collapsedGroups, c.collapsed);
    // A turn and a drain give any scheduled write its chance to run; reading, even a fallback in
    // place of a wrong value, must leave the file byte for byte.
    clock->nextTurn();
    defaults->drain();
    EXPECT_EQ(readFile(defaultsFile()), c.json) << "reading rewrote the file";
  }
}

TEST_F(DefaultsTest, StoresAreWrittenOnceOnTheNextTurnKeepingForeignKeys) {
  writeFile(defaultsFile(), R"({"interfaceTextSize": 15, "somethingElse": {"x": [1, null]}})");
  auto store = makeStore();
  const Uuid id = *Uuid::parse("0f3c2a4e-1b2d-4e5f-8a9b-0c1d2e3f4a5b");
  // The tab first: a tab switched to lets go of a selection it does not list.
  StoreProbe::write(store->activeRepoRoot).set("/home/me/project");
  StoreProbe::write(store->selectedId).set(id);
  StoreProbe::write(store->groupMode).set(GroupMode::status);
  StoreProbe::write(store->collapsedGroups).set({"b", "a", "\xC3\x89t\xC3\xA9", "Z"});
  StoreProbe::write(store->sectionOrder).set({{"worktree", {"x", "group\nA"}}});
  // Before the next turn nothing is written: the foreign keys are still the only content, and the
  // five sets above wait as a single pending callback.
  defaults->drain();
  EXPECT_EQ(readFile(defaultsFile()), R"({"interfaceTextSize": 15, "somethingElse": {"x": [1, null]}})");
  EXPECT_EQ(clock->pending(), 1u);

  clock->nextTurn();
  defaults->drain();
  Json::Value written = readJson(defaultsFile());
  EXPECT_EQ(written["interfaceTextSize"], 15);
  EXPECT_EQ(written["somethingElse"], Json::parse(R"({"x": [1, null]})"));
  // The id is written in upper case, whatever case it was parsed from.
  EXPECT_EQ(written["selectedSessionId"], "0F3C2A4E-1B2D-4E5F-8A9B-0C1D2E3F4A5B");
  EXPECT_EQ(written["activeRepoRoot"], "/home/me/project");
  EXPECT_EQ(written["groupMode"], "status");
  // The names are written sorted by byte value, so the upper-case name comes before the lower-case
  // ones and the name with bytes above ASCII comes last, whatever order they were set in.
  EXPECT_EQ(written["collapsedGroups"], Json::parse("[\"Z\", \"a\", \"b\", \"\xC3\x89t\xC3\xA9\"]"));
  EXPECT_EQ(written["sectionOrder"], Json::parse(R"({"worktree": ["x", "group\nA"]})"));

  // Setting a value to none removes its key from the file, while the foreign key written at the
  // start stays.
  StoreProbe::write(store->selectedId).set(std::nullopt);
  StoreProbe::write(store->activeRepoRoot).set(std::nullopt);
  clock->nextTurn();
  defaults->drain();
  written = readJson(defaultsFile());
  EXPECT_FALSE(written.contains("selectedSessionId"));
  EXPECT_FALSE(written.contains("activeRepoRoot"));
  EXPECT_EQ(written["interfaceTextSize"], 15);
}

// The fallback font size is 13 (see the corrupt-file test), so setting 13 is no change: the
// changed signal stays silent, yet the value still reaches the terminal and the file.
TEST_F(DefaultsTest, AnEqualFontSizeNotifiesNobodyYetIsWrittenAndApplied) {
  auto store = makeStore();
  auto terminal = std::static_pointer_cast<FakeTerminal>(store->terminalView(Uuid::random()));
  // Zeroed so that 13 arriving later proves the store applied it, not that the terminal was made
  // with it.
  terminal->fontSize = 0;
  int notified = 0;
  store->fontSize.changed.connect([&] { ++notified; });

  StoreProbe::write(store->fontSize).set(13.0);
  clock->nextTurn();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(terminal->fontSize, 13.0);
  defaults->drain();
  EXPECT_EQ(readJson(defaultsFile())["terminalFontSize"], 13.0);

  StoreProbe::write(store->fontSize).set(15.5);
  clock->nextTurn();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(terminal->fontSize, 15.5);
  defaults->drain();
  EXPECT_EQ(readJson(defaultsFile())["terminalFontSize"], 15.5);
}

// A speed of 0 is kept as it is in the store, the file and the terminal's scroll speed, but the
// terminal's sensitivity is raised to 0.05. Both are applied at once, without waiting for a turn.
TEST_F(DefaultsTest, AScrollSpeedBelowTheSmallestSensitivityIsKeptButNotAppliedAsSensitivity) {
  auto store = makeStore();
  auto terminal = std::static_pointer_cast<FakeTerminal>(store->terminalView(Uuid::random()));
  StoreProbe::write(store->scrollSpeed).set(0);
  EXPECT_EQ(terminal->scrollSpeed, 0);
  EXPECT_EQ(terminal->scrollSensitivity, 0.05);
  clock->nextTurn();
  defaults->drain();
  EXPECT_EQ(readJson(defaultsFile())["terminalScrollSpeed"], 0);

  StoreProbe::write(store->scrollSpeed).set(3);
  EXPECT_EQ(terminal->scrollSensitivity, 3);
  // A terminal made after the change starts with the current speed and a sensitivity of 3, which
  // is not raised.
  auto later = std::static_pointer_cast<FakeTerminal>(store->terminalView(Uuid::random()));
  EXPECT_EQ(later->scrollSpeed, 3);
  EXPECT_EQ(later->scrollSensitivity, 3);
}

// ".corrupt" is already taken, so the unparsable text goes to ".corrupt.1" and the older copy is
// left as it was; the store starts from the fallback 13 and can still write a new file.
TEST_F(DefaultsTest, ACorruptFileIsKeptAsideUnderTheNextFreeNameAndTheDefaultsStartEmpty) {
  writeFile(defaultsFile().string() + ".corrupt", "older copy");
  writeFile(defaultsFile(), R"({"terminalFontSize": 16,)");
  auto store = makeStore();
  EXPECT_EQ(defaults->status(), Defaults::FileStatus::corrupt);
  EXPECT_EQ(*store->fontSize, 13.0);
  EXPECT_EQ(readFile(defaultsFile().string() + ".corrupt"), "older copy");
  EXPECT_EQ(readFile(defaultsFile().string() + ".corrupt.1"), R"({"terminalFontSize": 16,)");

  StoreProbe::write(store->fontSize).set(12);
  clock->nextTurn();
  defaults->drain();
  EXPECT_EQ(readJson(defaultsFile())["terminalFontSize"], 12);
}

// Valid JSON that is not an object counts as corrupt too; with no earlier copy, the first free
// name is ".corrupt" itself.
TEST_F(DefaultsTest, AFileThatIsNoObjectCountsAsCorrupt) {
  writeFile(defaultsFile(), "[1, 2]");
  auto loaded = loadDefaults();
  EXPECT_EQ(loaded->status(), Defaults::FileStatus::corrupt);
  EXPECT_EQ(readFile(defaultsFile().string() + ".corrupt"), "[1, 2]");
}

// Five MiB of '[' and five MiB of ']' make ten MiB, above the limit. A peak under 4 MiB shows the
// text was set aside without being parsed. Builds with sanitizers skip that bound.
TEST_F(DefaultsTest, AFileLargerThanTheLimitIsSetAsideUnread) {
  // Ten megabytes of brackets took 6.7 s and 440 MB to parse.
  const std::string brackets = std::string(5 * 1024 * 1024, '[') + std::string(5 * 1024 * 1024, ']');
  ASSERT_GT(brackets.size(), Defaults::largestFile);
  writeFile(defaultsFile(), brackets);
  const std::size_t before = PeakMemory::startPeak();
  auto loaded = loadDefaults();
  if (!builtWithSanitizers) {
    EXPECT_LT(PeakMemory::peak() - before, 4u * 1024 * 1024);
  }
  EXPECT_EQ(loaded->status(), Defaults::FileStatus::corrupt);
  EXPECT_TRUE(loaded->writable());
  EXPECT_EQ(loaded->corruptCopy(), std::filesystem::path(defaultsFile().string() + ".corrupt"));
  // Compared inside EXPECT_TRUE so that a failure prints no ten-megabyte strings.
  EXPECT_TRUE(readFile(defaultsFile().string() + ".corrupt") == brackets);
}

TEST_F(DefaultsTest, AFileUpToTheLimitIsRead) {
  const std::string prefix = R"({"terminalFontSize": 16, "pad": ")";
  // The prefix, the padding and the closing quote and brace (2 characters) add up to exactly
  // largestFile, so the limit itself still reads.
  const std::string text = prefix + std::string(Defaults::largestFile - prefix.size() - 2, 'p') + "\"}";
  ASSERT_EQ(text.size(), Defaults::largestFile);
  writeFile(defaultsFile(), text);
  auto store = makeStore();
  EXPECT_EQ(defaults->status(), Defaults::FileStatus::read);
  EXPECT_EQ(*store->fontSize, 16.0);
}

// The folder fails both the read and any write. The store keeps 20 in memory, and after thirty
// seconds the folder is still there and no alert was raised.
TEST_F(DefaultsTest, AnUnreadableFileIsNeverWrittenOverInThisRun) {
  // A folder in the file's place cannot be read, also by root.
  std::filesystem::create_directories(defaultsFile());
  auto store = makeStore();
  EXPECT_EQ(defaults->status(), Defaults::FileStatus::unreadable);
  StoreProbe::write(store->fontSize).set(20);
  EXPECT_EQ(*store->fontSize, 20);
  clock->advance(Seconds(30));
  EXPECT_TRUE(std::filesystem::is_directory(defaultsFile()));
  EXPECT_TRUE(questions->alerts.empty());
}

// XDG_CONFIG_HOME is used only when it is absolute; a relative, empty or unset value falls back to
// .config under the home folder.
TEST_F(DefaultsTest, TheStandardFileFollowsXdgConfigHomeOnlyWhenItIsAbsolute) {
  const std::filesystem::path home = "/home/u";
  const std::filesystem::path fallback = "/home/u/.config/Parlowen/defaults.json";
  const std::pair<const char*, std::filesystem::path> rows[] = {
      {"/somewhere/config", "/somewhere/config/Parlowen/defaults.json"},
      {"relative/config", fallback},
      {"", fallback},
      {nullptr, fallback},
  };
  for (const auto& [xdgConfigHome, expected] : rows) {
    SCOPED_TRACE(xdgConfigHome ? xdgConfigHome : "(unset)");
    EXPECT_EQ(DefaultsFile::standard(xdgConfigHome, home), expected);
  }
  // This process's own: the variable as the test program runs with it.
  EXPECT_EQ(Defaults::standardFile(), DefaultsFile::standard(std::getenv("XDG_CONFIG_HOME"), Paths::home()));
}

namespace {

/// A settings file as this version writes it, every key of the table in it
/// with a value other than its fallback, and a key of another version. Its
/// keys are the users' files': a key renamed in the table no longer reads.
constexpr const char* everyKeyFile = R"({
  "activeRepoRoot": "/home/me/project",
  "aKeyOfAnotherVersion": {"kept": [1, null]},
  "changesWindowHeight": 700,
  "changesWindowMaximized": true,
  "changesWindowWidth": 900,
  "checkForUpdates": false,
  "collapsedGroups": ["a", "b"],
  "disconnectIdleHours": 4,
  "groupMode": "status",
  "groupOrder": ["later", "first"],
  "interfaceTextSize": 15,
  "mainWindowHeight": 860,
  "mainWindowMaximized": true,
  "mainWindowWidth": 1390,
  "manualOrder": {"worktree:/p": ["0F3C2A4E-1B2D-4E5F-8A9B-0C1D2E3F4A5B"]},
  "notifiedUpdate": "1.3",
  "reviewFileListWidth": 200,
  "sectionOrder": {"status": ["working", "idle"]},
  "seenVersion": "1.9.0",
  "selectedSessionId": "0F3C2A4E-1B2D-4E5F-8A9B-0C1D2E3F4A5B",
  "sessionListWidth": 320.5,
  "showMergeRequestInList": false,
  "skippedUpdate": "1.2",
  "terminalFontSize": 16,
  "terminalScrollSpeed": 2.5,
  "updateFeedURL": "https://updates.example.com/latest.json"
})";

/// A value of the key's type other than its fallback.
Json::Value otherValue(const Settings::Entry& entry) {
  if (entry.type == SettingValue<bool>::type) return !entry.fallback.get<bool>();
  if (entry.type == SettingValue<double>::type) return 42.5;
  if (entry.type == SettingValue<std::int64_t>::type) return 7;
  if (entry.type == SettingValue<std::string>::type) return "some text";
  if (entry.type == SettingValue<std::vector<std::string>>::type) return Json::parse(R"(["b", "a"])");
  if (entry.type == SettingValue<Settings::StringLists>::type) return Json::parse(R"({"k": ["x", "y"]})");
  ADD_FAILURE() << entry.key << " has a type this test does not know: " << entry.type;
  return nullptr;
}

/// A value of another JSON type than the key's.
Json::Value valueOfAnotherType(const Settings::Entry& entry) {
  // String keys get the number 5; every other key gets the string "5", which is the wrong JSON
  // type for bools, numbers, lists and maps alike.
  return entry.type == SettingValue<std::string>::type ? Json::Value(5) : Json::Value("5");
}

}  // namespace

// insert reports false for a name already in the set, which catches a key listed twice.
TEST_F(DefaultsTest, EveryKeyOfTheTableHasOneNameATypeAndAMeaning) {
  std::set<std::string> names;
  for (const Settings::Entry& entry : Settings::keys().entries()) {
    SCOPED_TRACE(entry.key);
    EXPECT_TRUE(names.insert(entry.key).second) << "twice in the table";
    EXPECT_FALSE(entry.type.empty());
    EXPECT_FALSE(entry.meaning.empty());
  }
}

// Three checks: every table key is in the file with a value that is not its fallback and reads
// back as written; every key in the file except the foreign one belongs to the table; and writing
// each value back as read leaves the file unchanged, foreign key included.
TEST_F(DefaultsTest, AFileOfEveryKeyReadsAsWrittenAndIsWrittenBackWhole) {
  writeFile(defaultsFile(), everyKeyFile);
  const Json::Value file = Json::parse(everyKeyFile);
  auto loaded = loadDefaults();
  for (const Settings::Entry& entry : Settings::keys().entries()) {
    SCOPED_TRACE(entry.key);
    ASSERT_TRUE(file.contains(entry.key)) << "a new key: add it to the file above";
    EXPECT_NE(file[entry.key], entry.fallback) << "the file's value must tell the key from its fallback";
    EXPECT_EQ(entry.read(*loaded), file[entry.key]);
  }
  for (const auto& [key, value] : file.items()) {
    if (key == "aKeyOfAnotherVersion") continue;
    const auto& entries = Settings::keys().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.key == key; }))
        << key << " is in no key of the table";
  }

  // Each key stored again as it reads: the file comes back as it was.
  for (const Settings::Entry& entry : Settings::keys().entries()) {
    // write returns false when it refuses a value; finish then writes the file without waiting for
    // the clock.
    ASSERT_TRUE(entry.write(*loaded, entry.read(*loaded))) << entry.key;
  }
  ASSERT_TRUE(loaded->finish());
  EXPECT_EQ(readJson(defaultsFile()), file);
}

// Writes a non-fallback value under every key, then reloads. The file's key count must equal the
// table's, so no key was stored under a second name.
TEST_F(DefaultsTest, EveryKeyStoredIsReadBackUnderItsOwnName) {
  auto written = loadDefaults();
  for (const Settings::Entry& entry : Settings::keys().entries()) {
    ASSERT_TRUE(entry.write(*written, otherValue(entry))) << entry.key;
  }
  ASSERT_TRUE(written->finish());
  const Json::Value file = readJson(defaultsFile());
  auto reread = loadDefaults();
  for (const Settings::Entry& entry : Settings::keys().entries()) {
    SCOPED_TRACE(entry.key);
    EXPECT_EQ(file[entry.key], otherValue(entry));
    EXPECT_EQ(entry.read(*reread), otherValue(entry));
  }
  EXPECT_EQ(file.size(), Settings::keys().entries().size()) << "nothing under another name";
}

TEST_F(DefaultsTest, EveryKeyAbsentOrOfAnotherTypeReadsAsItsFallback) {
  Json::Value ofAnotherType = Json::Value::object();
  // One key at a time would work too; here every key holds a wrong-typed value at once, and that
  // file is compared with having no file at all.
  for (const Settings::Entry& entry : Settings::keys().entries()) ofAnotherType[entry.key] = valueOfAnotherType(entry);
  writeFile(defaultsFile(), Json::write(ofAnotherType));
  auto wrongTypes = loadDefaults();
  std::filesystem::remove(defaultsFile());
  auto none = loadDefaults();
  for (const Settings::Entry& entry : Settings::keys().entries()) {
    SCOPED_TRACE(entry.key);
    EXPECT_EQ(entry.read(*none), entry.fallback);
    EXPECT_EQ(entry.read(*wrongTypes), entry.fallback);
    // A wrong-typed value is refused even when no file was loaded.
    EXPECT_FALSE(entry.write(*none, valueOfAnotherType(entry))) << "only a value of the key's type is stored";
  }
  // checkForUpdates is not a string key, so it was given "5". It reads as its fallback, but the
  // stored raw value stays "5" and is not replaced.
  EXPECT_EQ(*wrongTypes->stored(Settings::keys().checkForUpdates), Json::Value("5")) << "kept as it was";
}

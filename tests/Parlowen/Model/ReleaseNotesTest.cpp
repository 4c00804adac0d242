// Test label: model
#include "Model/InstallInfo.h"
#include "Model/ReleaseNotes.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(ReleaseNotes, NineVersionsNewestFirst) {
  const std::vector<ReleaseNote>& notes = ReleaseNotes::all();
  // Versions run newest first, and the per-version change counts must add up to 46 changes in all.
  const std::vector<std::string> versions{"0.9", "0.8", "0.7", "0.6", "0.5", "0.4", "0.3", "0.2", "0.1"};
  const std::vector<std::size_t> counts{3, 11, 7, 2, 3, 1, 8, 10, 1};
  ASSERT_EQ(notes.size(), 9u);
  std::size_t total = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].version, versions[i]);
    EXPECT_EQ(notes[i].changes.size(), counts[i]) << versions[i];
    total += notes[i].changes.size();
  }
  EXPECT_EQ(total, 46u);
}

TEST(ReleaseNotes, KeysAreNamedAsOnThisKeyboard) {
  const std::vector<ReleaseNote>& notes = ReleaseNotes::all();
  // Index 1 is version 0.8 and index 7 is version 0.2, following the order checked above.
  EXPECT_EQ(notes[1].changes[1],
            "AltGr types what your keyboard puts on it, such as @, { and } on Swedish and Danish layouts; Alt "
            "stays Meta for programs, such as Claude's Alt+P.");
  EXPECT_EQ(notes[1].changes[6],
            "Pressing Esc in Claude no longer shows \"[Request interrupted by user]\" as your last message.");
  EXPECT_EQ(notes[7].changes[0],
            "Keyboard shortcuts for new sessions, archiving, project tabs and text size. Help › Keyboard Shortcuts "
            "(Shift+Ctrl+/) lists them.");
  EXPECT_EQ(notes[7].changes[1],
            "Shift+Ctrl+W archives the session you're looking at instead of closing the window. Shift+Ctrl+Q "
            "closes the window.");
  // No change text may name the ⌘ or Option keys.
  for (const ReleaseNote& note : notes) {
    for (const std::string& change : note.changes) {
      EXPECT_EQ(change.find("⌘"), std::string::npos) << change;
      EXPECT_EQ(change.find("Option"), std::string::npos) << change;
    }
  }
}

TEST(ReleaseNotes, TheCurrentVersionIsTheInstallFoldersInfo) {
  // Test programs sit in build/tests, beside build/bin, under the build's Info.json.
  EXPECT_EQ(InstallInfo::file().filename(), "Info.json");
  EXPECT_FALSE(ReleaseNotes::current().empty());
  EXPECT_EQ(ReleaseNotes::current(), InstallInfo::string(InstallInfo::file(), "version"));
}

TEST(InstallInfo, ReadsOnlyAStringUnderTheKey) {
  TempDir folder;
  // The files cover a valid object, a truncated document and an array at the top level. The fourth
  // path is never written.
  writeFile(folder / "good.json", R"({"version": "1.2", "count": 3})");
  writeFile(folder / "broken.json", R"({"version": )");
  writeFile(folder / "list.json", R"(["version"])");
  EXPECT_EQ(InstallInfo::string(folder / "good.json", "version"), "1.2");
  // Only a string value counts. A number under the key, a missing key, unparsable JSON, a
  // non-object document and an absent file all give nullopt.
  EXPECT_EQ(InstallInfo::string(folder / "good.json", "count"), std::nullopt);
  EXPECT_EQ(InstallInfo::string(folder / "good.json", "missing"), std::nullopt);
  EXPECT_EQ(InstallInfo::string(folder / "broken.json", "version"), std::nullopt);
  EXPECT_EQ(InstallInfo::string(folder / "list.json", "version"), std::nullopt);
  EXPECT_EQ(InstallInfo::string(folder / "absent.json", "version"), std::nullopt);
}

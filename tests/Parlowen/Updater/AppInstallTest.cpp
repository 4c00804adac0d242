// Test label: update
#include "Updater/AppInstall.h"

#include "UpdateFixtures.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// canInstall needs both a folder and a non-empty key: a nullopt on either side, or an empty key
// string, refuses. The folder makeInstallFolder writes passes both the layout test and canInstall.
TEST(AppInstall, InstallsOnlyOverAFolderOfItsOwn) {
  TempDir temp;
  const fs::path good = temp / "Parlowen";
  makeInstallFolder(good, "1.0");
  EXPECT_TRUE(AppInstall::hasInstallLayout(good));
  EXPECT_TRUE(AppInstall::canInstall(good, "a2V5"));
  EXPECT_FALSE(AppInstall::canInstall(good, ""));
  EXPECT_FALSE(AppInstall::canInstall(good, std::nullopt));
  EXPECT_FALSE(AppInstall::canInstall(std::nullopt, "a2V5"));

  // A prefix shared with other programs, like ~/.local or /usr/local.
  const fs::path prefix = temp / "local";
  // The folder still holds every file of the app, yet it is refused because it also holds another
  // program in bin and a lib folder.
  makeInstallFolder(prefix, "1.0");
  writeFile(prefix / "bin" / "other-tool", "");
  fs::create_directories(prefix / "lib");
  EXPECT_FALSE(AppInstall::canInstall(prefix, "a2V5"));

  const fs::path extra = temp / "extra";
  makeInstallFolder(extra, "1.0");
  writeFile(extra / "README", "");
  // One stray file at the top level is enough to refuse the folder.
  EXPECT_FALSE(AppInstall::canInstall(extra, "a2V5"));

  const fs::path noInfo = temp / "noinfo";
  makeInstallFolder(noInfo, "1.0");
  fs::remove(noInfo / "Info.json");
  // Without Info.json the folder is not taken for an install, though the programs are still there.
  EXPECT_FALSE(AppInstall::canInstall(noInfo, "a2V5"));

  const fs::path linked = temp / "linked";
  makeInstallFolder(linked, "1.0");
  fs::rename(linked / "bin", temp / "realbin");
  // bin is now a symlink to a folder outside, so the same files are reachable only through a link,
  // and canInstall refuses it.
  fs::create_directory_symlink(temp / "realbin", linked / "bin");
  EXPECT_FALSE(AppInstall::canInstall(linked, "a2V5"));

  // The build tree holds everything the build makes.
  EXPECT_FALSE(AppInstall::canInstall(fs::path(PARLOWEN_BIN_DIR).parent_path(), "a2V5"));
}

// runningFolder gives nullopt whenever the program does not run from the bin folder of an install.
TEST(AppInstall, RunningFromOutsideABinFolderIsNoInstall) {
  // Test programs run from build/tests.
  EXPECT_EQ(AppInstall::runningFolder(), std::nullopt);
}

// A data folder on another file system than the install is not used; the update directory then
// becomes a hidden folder beside the install, named after it, as the last expectation shows.
TEST(AppInstall, StagesOnTheInstallsFileSystem) {
  TempDir temp;
  const fs::path install = temp / "apps" / "Parlowen";
  fs::create_directories(install);
  const fs::path data = temp / "data";
  // The id names the folder under the data folder, and with no id the install folder's own name,
  // Parlowen, is used instead.
  EXPECT_EQ(AppInstall::updateDirectory(install, "org.parlowen.app", data), data / "org.parlowen.app" / "Update");
  EXPECT_EQ(AppInstall::updateDirectory(install, std::nullopt, data), data / "Parlowen" / "Update");
  // Ids that are empty, are dot paths or hold a slash are not used as folder names; they fall back
  // to the install's name, the same as no id.
  for (const char* id : {"", ".", "..", "a/b"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(AppInstall::updateDirectory(install, std::string(id), data), data / "Parlowen" / "Update");
  }
  // /proc is never the file system of a temporary folder.
  EXPECT_EQ(AppInstall::updateDirectory(install, "org.parlowen.app", "/proc/no-such-folder"),
            temp / "apps" / ".Parlowen-update");
}

}  // namespace

// Test label: update
// The release tool run as a program: its key, signature and feed are what
// the app accepts.
#include "update/UpdateFeed.h"
#include "update/UpdatePackage.h"

#include "RunProcess.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The tool's path is built from the PARLOWEN_BIN_DIR macro.
const std::string tool = std::string(PARLOWEN_BIN_DIR) + "/update-sign";

// Returns the whole text when it has no newline, since npos as a length takes the rest.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Views the string's bytes without copying them; the view is valid only while the string lives.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(UpdateSign, MakesAKeySignsAndPrintsAFeedTheAppAccepts) {
  TempDir dir;
  const std::string secret = (dir / "update.key").string();
  auto made = runProcess({tool, "keygen", secret});
  ASSERT_EQ(made.exitCode, 0);
  const std::string publicKey = firstLine(made.output);
  struct stat info {};
  ASSERT_EQ(::stat(secret.c_str(), &info), 0);
  // Masking to the permission bits checks that only the owner can read or write the secret key.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(firstLine(runProcess({tool, "public-key", secret}).output), publicKey);
  // An existing key is never replaced.
  EXPECT_EQ(runProcess({tool, "keygen", secret}).exitCode, 1);
  // The public key is the same after the refused keygen, which shows the key file was left as it
  // was.
  EXPECT_EQ(firstLine(runProcess({tool, "public-key", secret}).output), publicKey);

  const std::string archive = "PK\x03\x04 the release's bytes";
  writeFile(dir / "Parlowen-1.3.zip", archive);
  writeFile(dir / "notes.txt", "Faster <b>diffs</b>.\n");
  const std::string signature =
      firstLine(runProcess({tool, "sign", secret, (dir / "Parlowen-1.3.zip").string()}).output);
  EXPECT_TRUE(UpdatePackage::isSigned(bytesOf(archive), signature, publicKey));
  // A single extra byte breaks the signature, so the signature covers the whole archive.
  EXPECT_FALSE(UpdatePackage::isSigned(bytesOf(archive + " "), signature, publicKey));

  auto feed = runProcess({tool, "feed", secret, (dir / "Parlowen-1.3.zip").string(), "1.3", "Parlowen-1.3.zip",
                          (dir / "notes.txt").string()});
  ASSERT_EQ(feed.exitCode, 0);
  // The feed is read as a client at 1.2 would read it; the expected UpdateInfo shows the archive
  // name resolved against the feed's URL and the notes keeping their markup without the trailing
  // newline.
  auto offer = UpdateFeed::newer("1.2", feed.output, "https://example.org/parlowen/feed.json");
  ASSERT_TRUE(offer);
  EXPECT_EQ(*offer,
            (UpdateInfo{"1.3", "https://example.org/parlowen/Parlowen-1.3.zip", "Faster <b>diffs</b>.", signature}));
}

TEST(UpdateSign, RefusesBadInput) {
  TempDir dir;
  writeFile(dir / "not-a-key", "hello\n");
  writeFile(dir / "a.zip", "x");
  // Exit code 2 is for calls refused before any file is read: here, no command at all.
  EXPECT_EQ(runProcess({tool}).exitCode, 2);
  // Exit code 1 is for a key or archive that cannot be used, here a file that holds no key.
  EXPECT_EQ(runProcess({tool, "sign", (dir / "not-a-key").string(), (dir / "a.zip").string()}).exitCode, 1);
  ASSERT_EQ(runProcess({tool, "keygen", (dir / "k").string()}).exitCode, 0);
  // A feed call with a pre-release version and no notes file is refused as usage, with exit code
  // 2.
  EXPECT_EQ(runProcess({tool, "feed", (dir / "k").string(), (dir / "a.zip").string(), "1.3-beta", "a.zip"}).exitCode,
            2);
  EXPECT_EQ(runProcess({tool, "sign", (dir / "k").string(), (dir / "missing.zip").string()}).exitCode, 1);
}

}  // namespace

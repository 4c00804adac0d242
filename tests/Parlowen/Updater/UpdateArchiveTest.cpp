// Test label: update
#include "Updater/UpdateArchive.h"

#include "UpdateFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The byte bound comes first and the entry count second: 1 << 20 is 1048576 bytes and 100 entries,
// more than any archive here needs except in the limits test.
const UpdateArchive::Bounds roomy{1 << 20, 100};

// A view over the string's storage, not a copy, so it is valid only while text lives and is
// unchanged.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sets the file type and mode the central directory records for every entry.
std::string withUnixMode(std::string zip, std::uint32_t mode) {
  // Each central directory header begins with PK\x01\x02. Searching again from at + 4 moves past
  // the signature just handled and on to the next header.
  for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
    zip[at + 5] = 3;  // made on Unix
    // Bytes 40 and 41 hold the Unix mode, little-endian, in the high half of the external
    // attributes. For 0060644 the low byte is 0xA4 and the high byte is 0x61.
    zip[at + 40] = static_cast<char>(mode & 0xff);
    zip[at + 41] = static_cast<char>(mode >> 8);
  }
  return zip;
}

TEST(UpdateArchive, UnpacksFilesFoldersAndLinksInside) {
  TempDir dir;
  const auto zip = makeZip({
      {"app/", ZipEntry::Kind::folder, "", 0755},
      {"app/bin/tool", ZipEntry::Kind::file, "#!/bin/sh\n", 06755},
      {"app/notes.txt", ZipEntry::Kind::file, "hello", 0640},
      {"app/latest", ZipEntry::Kind::symlink, "notes.txt", 0777},
      {"app/bin/up", ZipEntry::Kind::symlink, "../notes.txt", 0777},
  });
  // unpack returns nullopt on success. latest reads through to the file's contents, and up keeps
  // its relative target exactly as written.
  ASSERT_EQ(UpdateArchive::unpack(bytesOf(zip), dir.path(), roomy), std::nullopt);
  EXPECT_EQ(readFile(dir / "app/notes.txt"), "hello");
  EXPECT_EQ(readFile(dir / "app/latest"), "hello");
  EXPECT_EQ(fs::read_symlink(dir / "app/bin/up"), "../notes.txt");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "app/bin/tool").c_str(), &info), 0);
  // The archive asks for 06755; the setuid and setgid bits are removed, which leaves 0755.
  EXPECT_EQ(info.st_mode & 07777, 0755u);  // set-id bits dropped
  ASSERT_EQ(::stat((dir / "app/notes.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // check gives the same verdict under the same bounds without writing anything.
  EXPECT_EQ(UpdateArchive::check(bytesOf(zip), roomy), std::nullopt);
}

TEST(UpdateArchive, RefusesEntriesThatLeaveOrSurpriseTheFolder) {
  // libarchive's zip reader gives a recorded FIFO as a plain file; devices
  // come through as what they are.
  const std::string device = withUnixMode(makeZip({{"disk", ZipEntry::Kind::file, "", 0644}}), 0060644);
  struct Row {
    const char* what;
    std::string zip;
  };
  // Each row is an archive both calls must refuse. Some of them are refused only when a link's
  // target is resolved through links: for app/l, the text s/s/s/../../../.. stays inside the
  // folder, but with s pointing at app it climbs four levels out.
  const Row rows[] = {
      {"dot-dot", makeZip({{"../sentinel/x", ZipEntry::Kind::file, "x"}})},
      {"dot-dot inside", makeZip({{"a/../../sentinel/x", ZipEntry::Kind::file, "x"}})},
      {"absolute", makeZip({{"/tmp/x", ZipEntry::Kind::file, "x"}})},
      {"link out", makeZip({{"out", ZipEntry::Kind::symlink, "../sentinel"}})},
      {"absolute link", makeZip({{"out", ZipEntry::Kind::symlink, "/etc"}})},
      {"link out through a link to its own folder",
       makeZip({{"app/s", ZipEntry::Kind::symlink, "."}, {"app/l", ZipEntry::Kind::symlink, "s/s/s/../../../.."}})},
      {"link out through a link made after it",
       makeZip({{"app/l", ZipEntry::Kind::symlink, "x/y/../../.."}, {"app/x", ZipEntry::Kind::symlink, "."}})},
      {"file through a link", makeZip({{"sub/", ZipEntry::Kind::folder, "", 0755},
                                       {"via", ZipEntry::Kind::symlink, "sub"},
                                       {"via/x", ZipEntry::Kind::file, "x"}})},
      {"folder through a link", makeZip({{"sub/", ZipEntry::Kind::folder, "", 0755},
                                         {"via", ZipEntry::Kind::symlink, "sub"},
                                         {"via/deeper/", ZipEntry::Kind::folder, "", 0755}})},
      {"a name twice", makeZip({{"x", ZipEntry::Kind::file, "1"}, {"x", ZipEntry::Kind::file, "2"}})},
      {"device", device},
      {"not a zip", "just some bytes"},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    fs::create_directories(dir / "sentinel");
    writeFile(dir / "sentinel" / "keep", "untouched");
    fs::create_directories(dir / "into");
    // A refusal comes back as a reason, so the optional is set. A sentinel file beside the target
    // folder shows whether anything got out.
    EXPECT_TRUE(UpdateArchive::unpack(bytesOf(row.zip), dir / "into", roomy));
    EXPECT_TRUE(UpdateArchive::check(bytesOf(row.zip), roomy));
    EXPECT_EQ(readFile(dir / "sentinel" / "keep"), "untouched");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "sentinel"), fs::directory_iterator()), 1);
    // Covers the absolute row: /tmp/x must not hold the archive's content afterwards.
    EXPECT_FALSE(fs::exists("/tmp/x") && readFile("/tmp/x") == "x");
  }
}

TEST(UpdateArchive, KeepsWithinItsBytesAndEntries) {
  const auto big =
      makeZip({{"a", ZipEntry::Kind::file, std::string(600, 'a')}, {"b", ZipEntry::Kind::file, std::string(600, 'b')}});
  // The two files hold 1200 bytes unpacked but compress far below 1000, so the bound counts
  // unpacked bytes. A bound of 1000 refuses them, and 1200 is still within it.
  EXPECT_TRUE(UpdateArchive::check(bytesOf(big), {1000, 100}));
  EXPECT_EQ(UpdateArchive::check(bytesOf(big), {1200, 100}), std::nullopt);
  // Two entries are refused under a bound of one and accepted under two.
  EXPECT_TRUE(UpdateArchive::check(bytesOf(big), {1 << 20, 1}));
  EXPECT_EQ(UpdateArchive::check(bytesOf(big), {1 << 20, 2}), std::nullopt);
  TempDir dir;
  // unpack keeps the same byte bound as check and refuses before finishing.
  EXPECT_TRUE(UpdateArchive::unpack(bytesOf(big), dir.path(), {1000, 100}));
}

}  // namespace

// Test label: base
#include "base/Files.h"

#include "SpecialFiles.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <system_error>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each row reads one path under a byte limit. A file past the limit, anything that is not a
// regular file, or a link when links are refused gives nullopt. Only a path that does not exist
// sets the missing flag.
TEST(Files, ReadTakesRegularFilesWithinTheLimitOnly) {
  TempDir dir;
  writeFile(dir / "small", "four");
  writeFile(dir / "large", std::string(5000, 'x'));
  makeFifo(dir / "fifo");
  fs::create_directory(dir / "folder");
  // A link to an endless device: even with a 1 MiB limit the row expects nullopt, so the read has
  // to stop.
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_symlink(dir / "small", dir / "link");
  struct Case {
    const char* name;
    std::size_t limit;
    Files::Links links;
    std::optional<std::string> expected;
    bool missing;
  };
  const Case cases[] = {
      {"small", 4, Files::Links::follow, "four", false},
      {"small", 3, Files::Links::follow, std::nullopt, false},
      {"large", 5000, Files::Links::follow, std::string(5000, 'x'), false},
      {"large", 4999, Files::Links::follow, std::nullopt, false},
      {"absent", 100, Files::Links::follow, std::nullopt, true},
      {"fifo", 100, Files::Links::follow, std::nullopt, false},
      {"folder", 100, Files::Links::follow, std::nullopt, false},
      {"zero", 1 << 20, Files::Links::follow, std::nullopt, false},
      {"link", 100, Files::Links::follow, "four", false},
      {"link", 100, Files::Links::refuse, std::nullopt, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.name) + " limit " + std::to_string(row.limit));
    // missing starts as the opposite of the expected value, so the check below proves that read
    // wrote the flag rather than left it alone.
    bool missing = !row.missing;
    std::optional<std::string> read;
    // Every read, the FIFO's included, must return within five seconds, so opening the FIFO must
    // not wait for a writer.
    EXPECT_TRUE(
        returnsWithin(5s, {dir / "fifo"}, [&] { read = Files::read(dir / row.name, row.limit, row.links, &missing); }));
    EXPECT_EQ(read, row.expected);
    EXPECT_EQ(missing, row.missing);
  }
}

// Files under /proc report a size of zero, so the read cannot size its buffer from stat and has to
// read to end of file. The 8-byte limit then shows the limit still holds for what was read.
TEST(Files, FilesWithoutASizeAreReadToTheirEnd) {
  const std::optional<std::string> status = Files::read("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_EQ(status->back(), '\n');
  EXPECT_EQ(Files::read("/proc/self/status", 8), std::nullopt);
}

TEST(Files, CreateFoldersMakesMissingOnesPrivate) {
  TempDir dir;
  fs::create_directory(dir / "open");
  // With the parent at 0777, any change createFolders made to a folder that already existed would
  // show below.
  fs::permissions(dir / "open", fs::perms::all);
  Files::createFolders(dir / "open" / "a" / "b");
  for (const fs::path& made : {dir / "open" / "a", dir / "open" / "a" / "b"}) {
    struct stat info {};
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
  }
  // An existing folder is left as it is.
  EXPECT_EQ(fs::status(dir / "open").permissions(), fs::perms::all);

  writeFile(dir / "plain", "");
  // A plain file stands where a folder must go, so createFolders throws instead of returning
  // quietly.
  EXPECT_THROW(Files::createFolders(dir / "plain" / "sub"), std::system_error);
}

}  // namespace

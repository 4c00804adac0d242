// Test label: update
// Libraries the updater opens when it first needs them: found, or told why
// not, by the library's and the function's names.

#include "base/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <archive.h>

namespace {

TEST(LoadedLibrary, FindsTheFunctionsItIsAskedForOrSaysWhichIsMissing) {
  struct Case {
    const char* soname;
    const char* second;
    std::string toldOf;  // empty: found
  };
  const std::vector<Case> cases{
      {"libarchive.so.13", "archive_read_free", ""},
      {"libarchive.so.13", "archive_no_such_function", "archive_no_such_function"},
      {"libno-such-library.so.1", "archive_read_free", "libno-such-library.so.1"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(std::string(each.soname) + " " + each.second);
    decltype(&archive_read_new) readNew = nullptr;
    decltype(&archive_read_free) readFree = nullptr;
    std::string failure;
    const bool loaded = LoadedLibrary::load(each.soname, {"archive_read_new", each.second}, failure, readNew, readFree);
    EXPECT_EQ(loaded, each.toldOf.empty());
    if (each.toldOf.empty()) {
      ASSERT_NE(readNew, nullptr);
      // The functions found are the library's own: they make and free a reader.
      archive* reader = readNew();
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(readFree(reader), ARCHIVE_OK);
    } else {
      EXPECT_NE(failure.find(each.toldOf), std::string::npos) << failure;
      EXPECT_EQ(readFree, nullptr);
    }
  }
}

TEST(LoadedLibrary, AskingForMoreFunctionsThanNamedIsAFailureNotACrash) {
  decltype(&archive_read_new) readNew = nullptr;
  decltype(&archive_read_free) readFree = nullptr;
  std::string failure;
  EXPECT_FALSE(LoadedLibrary::load("libarchive.so.13", {"archive_read_new"}, failure, readNew, readFree));
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(readNew, nullptr);
}

}  // namespace

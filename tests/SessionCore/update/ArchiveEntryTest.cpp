// Test label: update
#include "update/ArchiveEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveEntry, NamesStayInsideTheFolder) {
  struct Row {
    std::string name;
    std::optional<std::string> path;
  };
  // Entries drop "." and empty parts and any trailing slash; the second row also loses its leading
  // "./" and its doubled slash. Names that merely contain dots stay, and "./" gives the empty
  // path. Any absolute name, empty name or embedded NUL byte is refused. Any ".." part is refused,
  // even "a/..", which would end at the folder itself.
  const Row rows[] = {
      {"Parlowen/bin/Parlowen", "Parlowen/bin/Parlowen"},
      {"./Parlowen//bin/", "Parlowen/bin"},
      {"a/./b", "a/b"},
      {"..a/b..", "..a/b.."},
      {"./", ""},
      {"/etc/passwd", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/..", std::nullopt},
      {"", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto path = ArchiveEntry::relativePath(row.name);
    if (!row.path) {
      EXPECT_FALSE(path);
    } else {
      ASSERT_TRUE(path);
      EXPECT_EQ(path->string(), *row.path);
    }
  }
}

}  // namespace

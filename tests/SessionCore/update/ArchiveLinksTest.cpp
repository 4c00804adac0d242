// Test label: update
#include "update/ArchiveLinks.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

TEST(ArchiveLinks, EachLinkIsJudgedThroughTheLinksBeforeIt) {
  struct Row {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // entry, target: the last is judged
    bool inside;
  };
  const Row rows[] = {
      {"beside", {{"app/latest", "notes.txt"}}, true},
      {"up and back", {{"app/bin/up", "../notes.txt"}}, true},
      {"a chain of libraries", {{"lib/a.so", "a.so.1"}, {"lib/a.so.1", "a.so.1.2"}}, true},
      {"through a link to a folder", {{"app/docs", "share/doc"}, {"app/readme", "docs/../notes.txt"}}, true},
      {"to the folder itself", {{"app/s", "."}, {"app/top", "s/.."}}, true},
      {"out by name", {{"app/out", "../../x"}}, false},
      {"absolute", {{"app/out", "/etc"}}, false},
      {"empty", {{"app/out", ""}}, false},
      {"through a link to its own folder", {{"app/s", "."}, {"app/l", "s/s/s/../../../.."}}, false},
      {"through a link to the folder above", {{"app/up", ".."}, {"app/l", "up/.."}}, false},
      {"through a chain", {{"app/a", "b"}, {"app/b", "."}, {"app/l", "a/a/../../.."}}, false},
      {"a link made where an earlier target passed", {{"app/l", "x/y/../../.."}, {"app/x", "."}}, false},
      {"through a loop", {{"app/a", "b"}, {"app/b", "a"}, {"app/l", "a/x"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ArchiveLinks links;
    for (size_t index = 0; index + 1 < row.links.size(); ++index)
      ASSERT_TRUE(links.add(row.links[index].first, row.links[index].second));
    EXPECT_EQ(links.add(row.links.back().first, row.links.back().second), row.inside);
  }
}

}  // namespace

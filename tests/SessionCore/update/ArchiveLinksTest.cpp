// Test label: update
#include "update/ArchiveLinks.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Links are added in order: each but the last must be accepted, and the last one's result is
// compared with inside.
struct Row {
  const char* what;
  std::vector<std::pair<const char*, const char*>> links;  // entry, target: the last is judged
  bool inside;
};

// Targets resolve from the link's own folder through links added earlier. In "its own folder", s
// is "." so s/s/s stays at app; then the first ".." reaches the root and the second leaves it. A
// purely textual reading would collapse the target to ".." and stay inside. In "where an earlier
// target passed", adding app/x as "." would make the accepted app/l climb three levels from
// app/x/y, ending outside.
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

TEST(ArchiveLinks, EachLinkIsJudgedThroughTheLinksBeforeIt) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ArchiveLinks links;
    for (size_t index = 0; index + 1 < row.links.size(); ++index)
      ASSERT_TRUE(links.add(row.links[index].first, row.links[index].second));
    // Only the last add is judged; the earlier ones run under ASSERT so that a refused setup stops
    // the row.
    EXPECT_EQ(links.add(row.links.back().first, row.links.back().second), row.inside);
  }
}

// The system's own answer: every link accepted, made on disk with those
// before it, resolves inside the folder once all are made.
TEST(ArchiveLinks, EveryLinkAcceptedResolvesInsideOnDisk) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const TempDir temp;
    // The temp path is made canonical first, so that resolved paths share its exact prefix even if
    // the temp folder lies behind a link.
    const fs::path root = fs::canonical(temp.path()) / "root";
    fs::create_directories(root / "app/bin");
    ArchiveLinks links;
    std::vector<fs::path> made;
    for (const auto& [entry, target] : row.links) {
      // Refused links are never made, so the disk holds exactly what add accepted, in the same
      // order.
      if (!links.add(entry, target)) continue;
      fs::create_directories((root / entry).parent_path());
      fs::create_symlink(target, root / entry);
      made.push_back(root / entry);
    }
    for (const fs::path& link : made) {
      std::error_code error;
      // weakly_canonical follows the links that exist and keeps a missing tail as text, so
      // app/latest resolves to root/app/notes.txt although notes.txt is never created.
      const fs::path resolved = fs::weakly_canonical(link, error);
      if (error) continue;  // a loop: the system follows it nowhere
      const std::string text = resolved.string();
      // The "/" after root keeps a sibling such as "root2" from passing as a bare prefix.
      EXPECT_TRUE(text == root.string() || text.starts_with(root.string() + "/")) << link << " -> " << resolved;
    }
  }
}

}  // namespace

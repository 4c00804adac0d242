#pragma once
// Review tests on a real store (fake UI parts, hand-moved clock) and, where
// a diff is loaded, real git repositories; plus a small diff with three
// hunks to pick lines in.

#include "GitRepo.h"
#include "ReviewBuilders.h"
#include "ReviewPrinters.h"
#include "Reviewing/ReviewModel.h"
#include "StoreFakes.h"
#include "StoreProbe.h"

using namespace ReviewBuilders;

/// src/app.c with three hunks of 3, 8 and 3 lines; hunk 1 holds new lines
/// 20 to 27.
inline DiffFile threeHunks(const std::string& path = "src/app.c") {
  DiffFile::Hunk first{context(1, 1, "a"), added(2, "b"), context(2, 3, "c")};
  DiffFile::Hunk middle;
  for (int i = 0; i < 8; ++i) middle.push_back(added(20 + i, "m" + std::to_string(i)));
  DiffFile::Hunk last{context(40, 48, "x"), removed(41, "y"), context(42, 49, "z")};
  return file(path, DiffFile::Status::modified(), {first, middle, last});
}

inline SharedDiff shared(std::vector<DiffFile> files, std::string base = "main") {
  return SharedDiff::make(ReviewDiff{std::move(base), std::move(files)});
}

class ReviewTest : public StoreTest {
 protected:
  void SetUp() override {
    record = makeRecord(repo.string(), repo.string());
    StoreProbe::write(store->sessions).set({record});
  }

  /// Makes the repository and waits for the session's first load.
  void loadRepo() {
    makeRepo(repo);
    auto loader = store->reviewLoader(record.id);
    loader->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return *loader->loaded && !loader->loading(); }));
    loader->hide();
  }

  /// Waits for the load the next tick starts.
  void poll(ReviewLoader& loader) {
    clock->advance(ReviewLoader::reloadInterval);
    ASSERT_TRUE(runMainLoopUntil([&] { return !loader.loading(); }));
  }

  std::vector<ReviewComment> comments() const {
    const SessionRecord* now = store->record(record.id);
    return now && now->reviewComments ? *now->reviewComments : std::vector<ReviewComment>{};
  }

  void setComments(std::vector<ReviewComment> list) {
    store->updateRecord(record.id, [&](SessionRecord& r) { r.reviewComments = std::move(list); });
  }

  std::filesystem::path repo = dir / "repo";
  std::shared_ptr<SessionStore> store = loadedStore();
  SessionRecord record = makeRecord("/", "/");
};

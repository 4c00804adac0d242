#include "Store/ReviewLoader.h"

#include "base/WorkerThreads.h"

namespace {

/// How many folders are diffed at once across all loaders.
constexpr int maxConcurrentLoads = 4;

/// What a load found: no diff when it is the same as before.
struct Loaded {
  std::optional<SharedDiff> diff;
  ReviewLoader::Relocated relocated;
};

bool same(const std::optional<ReviewDiff>& loaded, const SharedDiff& previous) {
  if (!loaded || !previous) return loaded.has_value() == previous.has_value();
  return *loaded == *previous;
}

Loaded loadAgain(const std::string& folder, const SharedDiff& previous, std::vector<ReviewComment> comments,
                 bool fresh) {
  Loaded result;
  // Given the diff it had, a load reads again only the untracked files that
  // changed, and builds nothing when nothing did (nor runs git again for a
  // failure on a bound while the repository's files stay the same).
  ReviewReload loaded =
      previous && !fresh ? ReviewDiff::reload(folder, *previous) : ReviewReload{false, ReviewDiff::load(folder)};
  if (!loaded.same && !same(loaded.diff, previous))
    result.diff = loaded.diff ? SharedDiff::make(std::move(*loaded.diff)) : SharedDiff();
  if (result.diff && *result.diff && !comments.empty()) {
    result.relocated.to = ReviewComment::relocatedAll(comments, (*result.diff)->files);
    result.relocated.from = std::move(comments);
  }
  return result;
}

/// One pool for every loader of the process: loads may still run while the
/// program exits, and they only hold their loader weakly.
WorkerThreads& loadThreads() {
  static WorkerThreads threads("ReviewLoader", maxConcurrentLoads);
  return threads;
}

}  // namespace

std::shared_ptr<ReviewLoader> ReviewLoader::create(Dir dir, Paused paused, OnChange onChange,
                                                   std::shared_ptr<Clock> clock, Comments comments) {
  return std::make_shared<ReviewLoader>(Private(), std::move(dir), std::move(paused), std::move(onChange),
                                        std::move(clock), std::move(comments));
}

ReviewLoader::ReviewLoader(Private, Dir dir, Paused paused, OnChange onChange, std::shared_ptr<Clock> clock,
                           Comments comments)
    : dir_(std::move(dir)),
      paused_(std::move(paused)),
      onChange_(std::move(onChange)),
      clock_(std::move(clock)),
      comments_(std::move(comments)) {}

void ReviewLoader::show() {
  ++viewers_;
  if (viewers_ != 1) return;
  load();
  std::weak_ptr<ReviewLoader> weak = weak_from_this();
  timer_ = clock_->after(reloadInterval, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void ReviewLoader::hide() {
  if (viewers_ > 0) --viewers_;
  if (viewers_ == 0) timer_.disconnect();
}

void ReviewLoader::tick() {
  std::weak_ptr<ReviewLoader> weak = weak_from_this();
  timer_ = clock_->after(reloadInterval, [weak] {
    if (auto self = weak.lock()) self->tick();
  });
  if (paused_ && paused_()) return;
  load();
}

void ReviewLoader::retry() {
  retryWanted_ = true;
  load(true);
}

void ReviewLoader::load(bool fresh) {
  if (loading_) return;
  std::optional<std::string> folder = dir_ ? dir_() : std::nullopt;
  if (!folder) return;
  loading_ = true;
  if (fresh) retryWanted_ = false;
  loadThreads().run(
      "ReviewLoader result", weak_from_this(),
      [folder = std::move(*folder), previous = diff.get(),
       comments = comments_ ? comments_() : std::vector<ReviewComment>(),
       fresh]() mutable { return loadAgain(folder, previous, std::move(comments), fresh); },
      [](ReviewLoader& self, Loaded loaded) { self.apply(std::move(loaded.diff), loaded.relocated); },
      [](ReviewLoader& self, const std::string&) { self.finished(); });
}

void ReviewLoader::finished() {
  loading_ = false;
  // A retry asked while another load ran comes after it, from its diff.
  if (retryWanted_) load(true);
}

void ReviewLoader::apply(std::optional<SharedDiff> result, const Relocated& relocated) {
  loading_ = false;
  loaded.set(true);
  // The worker compared with the diff this load started from, and only one
  // load runs at a time, so that is still the current one.
  if (result) {
    diff.set(*result);
    if (*result && onChange_) onChange_(**result, relocated);
  }
  finished();
}

bool ReviewLoader::isRead(const std::string& path, std::size_t hash) const {
  auto found = read->find(path);
  return found != read->end() && found->second == hash;
}

void ReviewLoader::markRead(const std::string& path, std::size_t hash) {
  read.update([&](std::map<std::string, std::size_t>& marks) { marks[path] = hash; });
}

void ReviewLoader::markUnread(const std::string& path) {
  read.update([&](std::map<std::string, std::size_t>& marks) { marks.erase(path); });
}

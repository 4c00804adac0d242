#include "Store/ReviewLoader.h"

#include "base/Guarded.h"

#include <glib.h>

namespace {

// How many folders are diffed at once across all loaders.
constexpr int maxConcurrentLoads = 4;

// A result of nullopt means the load found the same diff as before.
using Deliver = std::function<void(std::weak_ptr<ReviewLoader>, std::optional<SharedDiff>,
                                   const ReviewLoader::Relocated&, bool failed)>;

struct LoadJob {
  std::string folder;
  SharedDiff previous;
  std::vector<ReviewComment> comments;
  std::weak_ptr<ReviewLoader> loader;
  GMainContext* context = nullptr;
  Deliver deliver;
};

struct LoadResult {
  std::weak_ptr<ReviewLoader> loader;
  std::optional<SharedDiff> diff;
  ReviewLoader::Relocated relocated;
  bool failed = false;
  Deliver deliver;
};

bool same(const std::optional<ReviewDiff>& loaded, const SharedDiff& previous) {
  if (!loaded || !previous) return loaded.has_value() == previous.has_value();
  return *loaded == *previous;
}

gboolean deliverResult(gpointer data) {
  auto* result = static_cast<LoadResult*>(data);
  guarded("ReviewLoader: result",
          [&] { result->deliver(result->loader, std::move(result->diff), result->relocated, result->failed); });
  return G_SOURCE_REMOVE;
}

void freeResult(gpointer data) { std::unique_ptr<LoadResult> owned(static_cast<LoadResult*>(data)); }

void runJob(gpointer data, gpointer) {
  std::unique_ptr<LoadJob> job(static_cast<LoadJob*>(data));
  auto result = std::make_unique<LoadResult>();
  result->loader = job->loader;
  result->deliver = std::move(job->deliver);
  try {
    // Given the diff it had, a load reads again only the untracked files
    // that changed, and builds nothing when nothing did.
    ReviewReload loaded = job->previous ? ReviewDiff::reload(job->folder, *job->previous)
                                        : ReviewReload{false, ReviewDiff::load(job->folder)};
    if (!loaded.same && !same(loaded.diff, job->previous))
      result->diff = loaded.diff ? SharedDiff::make(std::move(*loaded.diff)) : SharedDiff();
    if (result->diff && *result->diff && !job->comments.empty()) {
      result->relocated.to = ReviewComment::relocatedAll(job->comments, (*result->diff)->files);
      result->relocated.from = std::move(job->comments);
    }
  } catch (...) {
    result->failed = true;
  }
  // A source of its own rather than g_main_context_invoke: that one runs the
  // callback right here, on the worker, whenever the main loop is not
  // iterating at that moment.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, deliverResult, result.release(), freeResult);
  g_source_attach(source, job->context);
  g_source_unref(source);
  g_main_context_unref(job->context);
}

// One pool for the whole process, never freed: loads may still run while
// the program exits, and they only hold their loader weakly.
GThreadPool* loadPool() {
  static GThreadPool* pool = g_thread_pool_new(runJob, nullptr, maxConcurrentLoads, FALSE, nullptr);
  return pool;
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

void ReviewLoader::load() {
  if (loading_) return;
  std::optional<std::string> folder = dir_ ? dir_() : std::nullopt;
  if (!folder) return;
  loading_ = true;
  auto job = std::make_unique<LoadJob>();
  job->folder = std::move(*folder);
  job->previous = diff.get();
  if (comments_) job->comments = comments_();
  job->loader = weak_from_this();
  job->context = g_main_context_ref(g_main_context_default());
  job->deliver = [](std::weak_ptr<ReviewLoader> weak, std::optional<SharedDiff> result, const Relocated& relocated,
                    bool failed) {
    auto self = weak.lock();
    if (!self) return;
    if (failed) {
      self->loading_ = false;
      return;
    }
    self->apply(std::move(result), relocated);
  };
  g_thread_pool_push(loadPool(), job.release(), nullptr);
}

void ReviewLoader::apply(std::optional<SharedDiff> result, const Relocated& relocated) {
  loading_ = false;
  loaded.set(true);
  // The worker compared with the diff this load started from, and only one
  // load runs at a time, so that is still the current one.
  if (!result) return;
  diff.set(*result);
  if (*result && onChange_) onChange_(**result, relocated);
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

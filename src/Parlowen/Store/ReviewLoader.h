#pragma once
// Keeps one session's ReviewDiff current while some view shows it. Views
// count themselves in with show() and out with hide(); while any is counted,
// the loader loads at once and then every 2 s (on the store's clock) unless
// `paused` says not now. Git runs on one of the threads all loaders share, never
// twice at once for one loader. The worker also compares the result with the
// diff it replaces and works out each file's counts and hash, so a poll that
// finds nothing new costs the main loop nothing but a flag; only a diff that
// differs replaces `diff`, and each new diff that is present goes to
// `onChange`, with the session's comments (taken from `comments` when the
// load starts) already relocated onto it on the worker: relocating walks
// every line of a file, which a large file makes too slow for a frame.
// Nothing is loaded while `dir` gives no folder. The loader also keeps the
// session's read marks, for the rest of the run.
//
// Owner: the session store, one per session id, through std::shared_ptr; the
// worker and the timer hold the loader weakly. Main thread only, apart from
// the git work itself.

#include "Store/Clock.h"
#include "Store/Observed.h"
#include "Store/SharedDiff.h"
#include "base/ScopedConnection.h"
#include "review/ReviewComment.h"
#include "review/ReviewDiff.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class ReviewLoader : public std::enable_shared_from_this<ReviewLoader> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr Seconds reloadInterval{2.0};

  using Dir = std::function<std::optional<std::string>()>;
  using Paused = std::function<bool()>;
  using Comments = std::function<std::vector<ReviewComment>()>;
  /// Comments as a load started with them, and moved onto its diff.
  struct Relocated {
    std::vector<ReviewComment> from;
    std::vector<ReviewComment> to;
  };
  using OnChange = std::function<void(const ReviewDiff&, const Relocated&)>;

  /// Stores the functions; starts nothing. Without `comments` none are
  /// relocated.
  static std::shared_ptr<ReviewLoader> create(Dir dir, Paused paused, OnChange onChange, std::shared_ptr<Clock> clock,
                                              Comments comments = {});

  ReviewLoader(Private, Dir dir, Paused paused, OnChange onChange, std::shared_ptr<Clock> clock, Comments comments);
  ReviewLoader(const ReviewLoader&) = delete;
  ReviewLoader& operator=(const ReviewLoader&) = delete;

  /// One more viewer; the first starts a load at once (paused or not) and
  /// the 2 s ticks.
  void show();
  /// One viewer less, never below 0; the last one stops the ticks. The diff
  /// stays.
  void hide();
  /// Loads again as soon as no load runs, asking git even where the last
  /// load kept a failure on a bound because the repository's files looked
  /// the same (the user changed what their stamp does not see).
  void retry();

  /// The last loaded diff; none before the first load and whenever the
  /// folder is not a work tree with a commit. Written by the loader only.
  Observed<SharedDiff> diff;
  /// False until the first load has finished. Written by the loader only.
  Observed<bool> loaded;
  /// Read marks: for each ticked file, the hash its diff had when it was
  /// ticked. A file counts as read while that hash is still its hash, so a
  /// later change unticks it and a revert ticks it again.
  Observed<std::map<std::string, std::size_t>> read;

  bool isRead(const std::string& path, std::size_t hash) const;
  void markRead(const std::string& path, std::size_t hash);
  void markUnread(const std::string& path);

  int viewers() const { return viewers_; }
  bool loading() const { return loading_; }

 private:
  void tick();
  void load(bool fresh = false);
  void finished();
  void apply(std::optional<SharedDiff> result, const Relocated& relocated);

  Dir dir_;
  Paused paused_;
  OnChange onChange_;
  std::shared_ptr<Clock> clock_;
  Comments comments_;
  int viewers_ = 0;
  bool loading_ = false;
  bool retryWanted_ = false;
  ScopedConnection timer_;
};

#pragma once
// The one way work leaves the main thread, in the app and in the host: run
// there, come back here, holding the owner weakly. A named pool of a few
// threads runs the work (or of as many as wait, where each may wait long
// for nothing the others need: the host's folder checks); what it returns comes back to the main context that asked for
// it, as a task posted there (postTask), and is handed to the owner only if the owner still lives:
//
//   threads_.run("FolderSizes count", weak_from_this(),
//                [folder] { return countEntries(folder); },         // a pool thread
//                [](FolderSizes& self, std::size_t count) { ... });  // the asking thread
//
// - Cancelled with its owner: work whose owner has gone before it starts
//   does not run, and a result that arrives after its owner has gone is
//   dropped. The work must therefore own what it uses (copies, shared
//   state) and reach the owner only through what it returns.
// - Results come back in the order their work ended; on a pool of one
//   thread that is the order it was asked for.
// - Nothing thrown is lost or fatal: what the work throws is logged with
//   g_warning, naming the work, and `failed` runs in place of `then`, so an
//   owner waiting for an answer hears of the failure.
// - Destroying the pool drops the work not yet started and does not wait for
//   the work under way: a git on a stalled mount may take minutes, and the
//   window must close meanwhile. That work ends on its own; its result is
//   dropped with its owner. An owner that must not lose what it handed over
//   (a file written at quit) drains the pool first.
//
// Owner: whoever made the pool, usually the owner of the work it runs, as a
// member; a pool shared by every owner of a kind is a function's static.
// Context: run() and drain() from the thread of the main context the results
// go to; the work itself never waits on that thread.

#include "base/PostTask.h"

#include <glib.h>
#include <glibmm/main.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

class WorkerThreads {
 public:
  /// At most `limit` works of this pool run at once (-1: no limit); the
  /// rest wait, in the order asked. `name` names the pool in warnings.
  WorkerThreads(const char* name, int limit);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  /// Runs `work()` on one of the pool's threads, then `then(owner, result)`
  /// (or `then(owner)` for work that returns nothing) on the calling
  /// thread's main context, while `owner` lives. Should the work throw,
  /// `failed(owner, why)` runs there instead. `what` names the work in the
  /// posted source and in warnings; it must outlive the work (a literal).
  template <class Owner, class Work, class Then, class Failed>
  void run(const char* what, std::weak_ptr<Owner> owner, Work work, Then then, Failed failed);

  /// As above; a failure is only logged.
  template <class Owner, class Work, class Then>
  void run(const char* what, std::weak_ptr<Owner> owner, Work work, Then then) {
    run(what, std::move(owner), std::move(work), std::move(then), [](Owner&, const std::string&) {});
  }

  /// Blocks until no work of the pool is queued or running. The results of
  /// what ran are posted by then, to run at the asking context's next turns.
  void drain();

  /// Works queued or running.
  std::size_t busy() const;

 private:
  struct State;
  struct Job;
  static void runJob(gpointer job, gpointer);
  /// Queues `job` for a pool thread; it does not run once the pool is gone.
  void push(std::function<void()> job);

  std::shared_ptr<State> state_;
  GThreadPool* pool_;
};

namespace WorkerThreadsDetail {

/// Runs `work`, keeping what it returns; on a throw, logs it naming `what`
/// and keeps why. Exactly one of the result and the failure is set after.
template <class Result>
struct Outcome {
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  std::string failure;

  template <class Work>
  void take(const char* what, Work& work) noexcept {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        result = true;
      } else {
        result.emplace(work());
      }
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
      failure = "an unknown exception";
    }
    if (!result) g_warning("%s threw: %s", what, failure.c_str());
  }

  template <class Owner, class Then, class Failed>
  void hand(Owner& owner, Then& then, Failed& failed) {
    if (!result) return failed(owner, failure);
    if constexpr (std::is_void_v<Result>) {
      then(owner);
    } else {
      then(owner, std::move(*result));
    }
  }
};

}  // namespace WorkerThreadsDetail

template <class Owner, class Work, class Then, class Failed>
void WorkerThreads::run(const char* what, std::weak_ptr<Owner> owner, Work work, Then then, Failed failed) {
  using Outcome = WorkerThreadsDetail::Outcome<std::invoke_result_t<Work&>>;
  push([what, here = Glib::MainContext::get_thread_default(), owner = std::move(owner), work = std::move(work),
        then = std::move(then), failed = std::move(failed)]() mutable {
    if (owner.expired()) return;
    Outcome outcome;
    outcome.take(what, work);
    postTask(here, what,
             [owner = std::move(owner), outcome = std::move(outcome), then = std::move(then),
              failed = std::move(failed)]() mutable {
               if (std::shared_ptr<Owner> self = owner.lock()) outcome.hand(*self, then, failed);
             });
  });
}

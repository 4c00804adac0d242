#pragma once
// Threads for the store's slow work (reading the agent's files, GitLab
// lookups, whole-transcript scans), on GLib's thread pool, and the way their
// results come back: a task posted to the default main context, holding the
// store weakly.
//
// Owner: whoever made it. Destroying a pool does not wait: tasks already
// queued still run, then the threads end. Tasks must therefore own what they
// use (copies, shared state) and touch the store only through posted work.
// push() from any thread.

#include <glib.h>

#include <functional>
#include <memory>

class WorkerPool {
 public:
  /// At most `threads` tasks run at once; the rest wait in order.
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void push(std::function<void()> task);

 private:
  GThreadPool* pool_;
};

/// Runs `task` on the default main context's thread at its next turn, never
/// inline, whichever thread posts. Nothing it throws reaches GLib. `name`
/// names the source, for debugging and the stall detector's warning.
void postToMain(const char* name, std::function<void()> task);

/// Runs `work(receiver)` on the main thread if the receiver still lives then.
template <class Receiver, class Work>
void postToMain(const char* name, std::weak_ptr<Receiver> receiver, Work work) {
  postToMain(name, [receiver = std::move(receiver), work = std::move(work)]() mutable {
    if (std::shared_ptr<Receiver> self = receiver.lock()) work(*self);
  });
}

#include "base/WorkerThreads.h"

#include "base/Guarded.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

struct WorkerThreads::State {
  explicit State(const char* name) : name(name) {}

  const std::string name;
  /// Set when the pool goes: the jobs still queued end without running.
  std::atomic<bool> closed = false;
  mutable std::mutex mutex;
  std::condition_variable idle;
  /// Jobs queued or running; guarded by `mutex`.
  std::size_t busy = 0;
};

struct WorkerThreads::Job {
  std::shared_ptr<State> state;
  std::function<void()> work;
};

void WorkerThreads::runJob(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  const std::shared_ptr<State> state = job->state;
  if (!state->closed) guarded(state->name.c_str(), job->work);
  // What the job held goes before it counts as ended: a drained pool holds
  // nothing of its owners'.
  job.reset();
  {
    std::lock_guard lock(state->mutex);
    --state->busy;
  }
  state->idle.notify_all();
}

WorkerThreads::WorkerThreads(const char* name, int limit) : state_(std::make_shared<State>(name)) {
  GError* error = nullptr;
  // Not exclusive: idle threads are shared with GLib's other pools, and
  // none is started before there is work.
  pool_ = g_thread_pool_new(runJob, nullptr, limit, FALSE, &error);
  if (pool_ == nullptr) {
    std::string message = error != nullptr ? error->message : "no threads";
    g_clear_error(&error);
    throw std::runtime_error(std::string("Could not start the threads of ") + name + ": " + message);
  }
}

WorkerThreads::~WorkerThreads() {
  state_->closed = true;
  // The queued jobs still pass through the threads, to free themselves;
  // nothing waits here for the one under way.
  g_thread_pool_free(pool_, FALSE, FALSE);
}

void WorkerThreads::push(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    ++state_->busy;
  }
  auto owned = std::make_unique<Job>(Job{state_, std::move(job)});
  GError* error = nullptr;
  // On failure the job is queued all the same, for a thread of the pool
  // that is already running to take.
  if (!g_thread_pool_push(pool_, owned.release(), &error)) {
    g_warning("%s: no new thread: %s", state_->name.c_str(), error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
  }
}

void WorkerThreads::drain() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->busy == 0; });
}

std::size_t WorkerThreads::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->busy;
}

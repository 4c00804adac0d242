/*
 * Runs queued std::function tasks on a GLib thread pool and posts work to the default main
 * context. Each task lives on the heap from push until runTask frees it, and any exception it
 * throws is logged instead of escaping into GLib.
 */
#include "Store/WorkerPool.h"

#include "base/PostTask.h"

#include <stdexcept>
#include <string>

namespace {

using Task = std::function<void()>;

void runGuarded(const Task& task) {
  try {
    task();
  } catch (const std::exception& error) {
    g_warning("A background task threw: %s", error.what());
  } catch (...) {
    g_warning("A background task threw");
  }
}

void runTask(gpointer data, gpointer) {
  // Taking ownership back here frees the task once it returns, even when it threw.
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  runGuarded(*task);
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
  GError* error = nullptr;
  pool_ = g_thread_pool_new(runTask, nullptr, threads, FALSE, &error);
  if (pool_ == nullptr) {
    std::string message = error != nullptr ? error->message : "no threads";
    g_clear_error(&error);
    throw std::runtime_error("Could not start worker threads: " + message);
  }
}

WorkerPool::~WorkerPool() {
  // Queued tasks still run (and free themselves); nothing waits here.
  g_thread_pool_free(pool_, FALSE, FALSE);
}

void WorkerPool::push(std::function<void()> task) {
  auto owned = std::make_unique<Task>(std::move(task));
  // The pool now holds the pointer, and runTask deletes it.
  g_thread_pool_push(pool_, owned.release(), nullptr);
}

void postToMain(const char* name, std::function<void()> task) {
  postTask(Glib::MainContext::get_default(), name, std::move(task));
}

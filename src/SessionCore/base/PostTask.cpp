/*
 * Posts a task from any thread through a raw GSource. The name and task live in a heap Posted that
 * the source owns. The destroy notify frees it whether or not the callback ran.
 */
#include "base/PostTask.h"

#include "base/StallDetector.h"

#include <glib.h>

void postTask(const Glib::RefPtr<Glib::MainContext>& context, const char* name, std::function<void()> task) {
  using Task = std::function<void()>;
  struct Posted {
    const char* name;
    Task task;
  };
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        const StallDetector::Timed timed(posted->name);
        guarded(posted->name, posted->task);
        // Each post runs once; the removal then deletes Posted through the destroy notify.
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Posted>(Posted{name, std::move(task)}).release(),
      [](gpointer data) { std::unique_ptr<Posted> owned(static_cast<Posted*>(data)); });
  g_source_set_name(source, name);
  g_source_attach(source, context->gobj());
  g_source_unref(source);
}

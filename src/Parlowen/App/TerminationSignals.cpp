/*
 * Attaches one GLib Unix signal source per termination signal to the default main context, and
 * each one calls `quit_` with a stall timer running. The destructor removes them by their stored
 * ids.
 */
#include "App/TerminationSignals.h"

#include "base/StallDetector.h"

#include <glib-unix.h>

#include <signal.h>

TerminationSignals::TerminationSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
          const StallDetector::Timed timed("TerminationSignals: quit");
          (*static_cast<std::function<void()>*>(data))();
          // Keeping the source lets a later signal run quit again. The callback holds a pointer to
          // `quit_` with no destroy notify, so it relies on this object outliving its sources,
          // which the destructor ensures.
          return G_SOURCE_CONTINUE;
        },
        &quit_, nullptr);
    g_source_set_name(source, "TerminationSignals: quit");
    sources_.push_back(g_source_attach(source, nullptr));
    g_source_unref(source);
  }
}

TerminationSignals::~TerminationSignals() {
  for (unsigned source : sources_) g_source_remove(source);
}

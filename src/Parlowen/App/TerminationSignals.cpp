#include "App/TerminationSignals.h"

#include <glib-unix.h>

#include <signal.h>

TerminationSignals::TerminationSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    sources_.push_back(g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_CONTINUE;
        },
        &quit_));
  }
}

TerminationSignals::~TerminationSignals() {
  for (unsigned source : sources_) g_source_remove(source);
}

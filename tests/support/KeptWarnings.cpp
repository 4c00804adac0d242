/*
 * Once keep() installs keepWarnings as GLib's log writer, warning-level records have their text
 * message appended to kept() under a mutex, while other levels go on to GLib's default writer.
 */
#include "KeptWarnings.h"

#include <glib.h>

#include <mutex>
#include <string_view>

namespace {

std::mutex& keptMutex() {
  static std::mutex mutex;
  return mutex;
}

GLogWriterOutput keepWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  if ((level & G_LOG_LEVEL_WARNING) == 0) return g_log_writer_default(level, fields, count, nullptr);
  for (gsize i = 0; i < count; ++i) {
    // Only a MESSAGE field with negative length, which marks a nul-terminated string, is copied.
    if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
      // Warnings may come from any thread.
      const std::lock_guard lock(keptMutex());
      KeptWarnings::kept().emplace_back(static_cast<const char*>(fields[i].value));
    }
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

namespace KeptWarnings {

void keep() { g_log_set_writer_func(keepWarnings, nullptr, nullptr); }

std::vector<std::string>& kept() {
  static std::vector<std::string> warnings;
  return warnings;
}

}  // namespace KeptWarnings

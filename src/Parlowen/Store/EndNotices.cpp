/*
 * Buffers each started session's output up to the limit. When the session ends, that output is
 * returned as text, unless it overflowed, the app closed the session, or nothing was shown.
 */
#include "Store/EndNotices.h"

#include <glib.h>

#include <memory>

void EndNotices::started(const Uuid& id) { shown_[id] = Shown{}; }

void EndNotices::output(const Uuid& id, std::string_view bytes) {
  auto found = shown_.find(id);
  // Output for a session not started, or one already over the limit, is dropped.
  if (found == shown_.end() || found->second.tooMuch) return;
  Shown& shown = found->second;
  if (shown.bytes.size() + bytes.size() > limit) {
    shown.tooMuch = true;
    // Swapping with an empty string frees the buffer's memory, not just its contents.
    std::string().swap(shown.bytes);
    return;
  }
  shown.bytes += bytes;
}

void EndNotices::closing(const Uuid& id) {
  if (auto found = shown_.find(id); found != shown_.end()) found->second.closing = true;
}

std::optional<std::string> EndNotices::ended(const Uuid& id) {
  auto found = shown_.find(id);
  if (found == shown_.end()) return std::nullopt;
  // The entry is moved out and erased first, so every call forgets the session, whether or not a
  // notice is returned.
  const Shown shown = std::move(found->second);
  shown_.erase(found);
  if (shown.tooMuch || shown.closing || shown.bytes.empty()) return std::nullopt;
  // The state file holds text: a cut or foreign byte sequence becomes U+FFFD.
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(shown.bytes.data(), shown.bytes.size()), g_free);
  return std::string(valid.get());
}

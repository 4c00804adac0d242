/*
 * Opens VTE's library on first need and keeps the outcome, its functions or why it failed, in one
 * process-wide optional. failure() and get() both go through openOnce, so whichever runs first
 * does the loading. loaded() and inTerminal() only look at what is kept, so they never open VTE
 * themselves.
 */
#include "Views/terminal/VteFunctions.h"

#include "base/LoadedLibrary.h"

#include <glib.h>

#include <optional>
#include <string>

namespace VteFunctions {

namespace {

// VTE's functions, or why it could not be opened: tried once, with the first
// terminal, and kept for every later one.
struct Opened {
  Table functions;
  std::string failure;
};

Opened open() {
#define PARLOWEN_VTE_NAME(name) #name,
  const LoadedLibrary::Functions found =
      LoadedLibrary::open("libvte-2.91-gtk4.so.0", {PARLOWEN_VTE_FUNCTIONS(PARLOWEN_VTE_NAME)});
#undef PARLOWEN_VTE_NAME
  Opened opened;
  if (!found.failure.empty()) {
    opened.failure = found.failure;
    return opened;
  }
  std::size_t next = 0;
// This walks the same list in the same order as the names handed to open, so `next` keeps step
// with the addresses: the third name takes addresses[2].
#define PARLOWEN_VTE_TAKE(name) opened.functions.name = reinterpret_cast<decltype(&::name)>(found.addresses[next++]);
  PARLOWEN_VTE_FUNCTIONS(PARLOWEN_VTE_TAKE)
#undef PARLOWEN_VTE_TAKE
  return opened;
}

std::optional<Opened>& opened() {
  static std::optional<Opened> once;
  return once;
}

const Opened& openOnce() {
  std::optional<Opened>& once = opened();
  if (!once) once = open();
  return *once;
}

}  // namespace

const std::string& failure() { return openOnce().failure; }

const Table& get() { return openOnce().functions; }

bool loaded() { return opened().has_value() && opened()->failure.empty(); }

bool inTerminal(GtkWidget* widget) {
  // loaded() is checked first, so asking about a widget before any terminal exists answers false
  // without opening VTE.
  return loaded() && gtk_widget_get_ancestor(widget, get().vte_terminal_get_type()) != nullptr;
}

}  // namespace VteFunctions

#include "Views/terminal/VteFunctions.h"

#include "base/LoadedLibrary.h"

#include <glib.h>

#include <optional>
#include <string>

namespace VteFunctions {

namespace {

std::optional<Table>& table() {
  static std::optional<Table> opened;
  return opened;
}

Table open() {
#define PARLOWEN_VTE_NAME(name) #name,
  const LoadedLibrary::Functions found =
      LoadedLibrary::open("libvte-2.91-gtk4.so.0", {PARLOWEN_VTE_FUNCTIONS(PARLOWEN_VTE_NAME)});
#undef PARLOWEN_VTE_NAME
  if (!found.failure.empty()) g_error("The terminal cannot be shown: %s", found.failure.c_str());
  Table functions;
  std::size_t next = 0;
#define PARLOWEN_VTE_TAKE(name) functions.name = reinterpret_cast<decltype(&::name)>(found.addresses[next++]);
  PARLOWEN_VTE_FUNCTIONS(PARLOWEN_VTE_TAKE)
#undef PARLOWEN_VTE_TAKE
  return functions;
}

}  // namespace

const Table& get() {
  std::optional<Table>& opened = table();
  if (!opened) opened = open();
  return *opened;
}

bool loaded() { return table().has_value(); }

bool inTerminal(GtkWidget* widget) {
  return loaded() && gtk_widget_get_ancestor(widget, get().vte_terminal_get_type()) != nullptr;
}

}  // namespace VteFunctions

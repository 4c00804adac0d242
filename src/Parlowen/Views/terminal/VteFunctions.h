#pragma once
// VTE's functions the app calls, opened when the first terminal is made
// instead of linked. VTE brings some 15 libraries of its own (TLS, IDN,
// systemd's); linked, every start maps and relocates them before the window
// exists, and GTK's GL drivers, opened with the display, look each of their
// symbols up past them, while no terminal shows in the first frame. Code
// calls VTE through `VteFunctions::get()`, never directly: the program does
// not link it, so a direct call fails to link.
//
// Main thread only (GTK's).

#include <vte/vte.h>

#include <string>

#define PARLOWEN_VTE_FUNCTIONS(X)               \
  X(vte_terminal_get_type)                      \
  X(vte_terminal_new)                           \
  X(vte_terminal_feed)                          \
  X(vte_terminal_set_size)                      \
  X(vte_terminal_get_column_count)              \
  X(vte_terminal_get_row_count)                 \
  X(vte_terminal_get_char_width)                \
  X(vte_terminal_get_char_height)               \
  X(vte_terminal_set_font)                      \
  X(vte_terminal_set_colors)                    \
  X(vte_terminal_get_color_background_for_draw) \
  X(vte_terminal_set_scrollback_lines)          \
  X(vte_terminal_set_mouse_autohide)            \
  X(vte_terminal_set_allow_hyperlink)           \
  X(vte_terminal_check_hyperlink_at)            \
  X(vte_terminal_check_match_at)                \
  X(vte_terminal_match_add_regex)               \
  X(vte_terminal_match_set_cursor_name)         \
  X(vte_regex_new_for_match)                    \
  X(vte_regex_unref)                            \
  X(vte_terminal_copy_clipboard_format)         \
  X(vte_terminal_select_all)                    \
  X(vte_terminal_get_has_selection)

namespace VteFunctions {

/// A pointer to each function, named as VTE names it.
struct Table {
#define PARLOWEN_VTE_POINTER(name) decltype(&::name) name = nullptr;
  PARLOWEN_VTE_FUNCTIONS(PARLOWEN_VTE_POINTER)
#undef PARLOWEN_VTE_POINTER
};

/// Why VTE could not be opened, or empty when it is open. VTE is opened on
/// the first call of this or `get`, once: a VTE missing then stays missing
/// for the process, and each terminal made says why in its place.
const std::string& failure();

/// The functions, VTE opened on the first call; only where `failure` is
/// empty (every pointer is null otherwise).
const Table& get();

/// Whether VTE is open, without opening it: before, no terminal exists.
bool loaded();

/// Whether `widget` is a terminal or inside one.
bool inTerminal(GtkWidget* widget);

}  // namespace VteFunctions

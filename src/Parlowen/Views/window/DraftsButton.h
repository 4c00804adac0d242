#pragma once
// The drafts button of the session header: the number of the session's
// drafts, and a popover below it with the drafts panel. A panel is made
// afresh at each opening for the session shown then; when the popover
// closes by any path (a click outside, Escape, Insert, another session
// shown, the window going away) the editor's text goes to that session.
// Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/IconButton.h"
#include "Views/window/DraftsPanel.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/popover.h>

#include <memory>
#include <optional>

class DraftsButton : public Gtk::Box {
 public:
  static constexpr std::string_view help = "Drafts: write messages to send later";

  explicit DraftsButton(std::shared_ptr<SessionStore> store);
  ~DraftsButton() override;

  /// Shows the drafts of `id`; an open popover of another session closes.
  void setSession(const Uuid& id);
  /// Opens or closes the popover.
  void toggle();
  void close();

  bool isOpen() const { return panel_ != nullptr; }
  DraftsPanel* panel() { return panel_; }
  IconButton* button() { return button_; }
  Gtk::Popover& popover() { return popover_; }

 private:
  void refresh();
  void closed();

  std::shared_ptr<SessionStore> store_;
  std::optional<Uuid> id_;
  std::optional<std::size_t> count_;
  IconButton* button_ = nullptr;
  Gtk::Popover popover_;
  DraftsPanel* panel_ = nullptr;
  ScopedConnection sessionsChanged_;
};

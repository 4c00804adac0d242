#pragma once
// Stand-in for the session list until it lands: every session with its
// title and state in a Gtk::ListBox; a click selects it in the store.
// Main thread only.

#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"

#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <vector>

class SessionPicker : public Gtk::ScrolledWindow {
 public:
  explicit SessionPicker(std::shared_ptr<SessionStore> store);

  Gtk::ListBox& listBox() { return list_; }

 private:
  void refresh();
  void mirrorSelection();

  std::shared_ptr<SessionStore> store_;
  Gtk::ListBox list_;
  std::vector<Uuid> ids_;
  std::vector<std::pair<std::string, std::string>> shown_;
  bool mirroring_ = false;
  ScopedConnection sessionsChanged_;
  ScopedConnection selectionChanged_;
};

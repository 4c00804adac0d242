#pragma once
// Stand-in for the changes view until the review view lands: the changed
// files of a session's review loader (status and path), counting itself as
// one viewer of the loader while it exists. Main thread only.

#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <memory>
#include <string>
#include <vector>

class ChangedFilesView : public Gtk::Box {
 public:
  ChangedFilesView(std::shared_ptr<SessionStore> store, Uuid id);
  ~ChangedFilesView() override;

  const Uuid& id() const { return id_; }
  /// The lines shown ("M  src/a.cpp"); for tests.
  std::vector<std::string> lines() const;

 private:
  void refresh();

  std::shared_ptr<SessionStore> store_;
  Uuid id_;
  std::shared_ptr<ReviewLoader> loader_;
  Gtk::Label summary_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box files_{Gtk::Orientation::VERTICAL, 2};
  ScopedConnection diffChanged_;
  ScopedConnection loadedChanged_;
};

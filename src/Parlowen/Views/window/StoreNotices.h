#pragma once
// The strip under the window's top that says what keeps the store from
// its usual work: another client took the session host, another Parlowen
// took the support folder, or the folder's lock cannot be held. One line each, shown while it holds;
// never an alert, so a state that comes back again and again asks nothing.
//
// Owner: ContentView, as a member. Main thread only.

#include "Store/SessionStore.h"
#include "base/ScopedConnection.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <memory>
#include <vector>

class StoreNotices : public Gtk::Box {
 public:
  explicit StoreNotices(std::shared_ptr<SessionStore> store);

  Gtk::Label& hostLinkTaken() { return hostLinkTaken_; }
  Gtk::Label& folderTaken() { return folderTaken_; }
  Gtk::Label& folderLockProblem() { return folderLockProblem_; }

 private:
  void refresh();

  std::shared_ptr<SessionStore> store_;
  Gtk::Label hostLinkTaken_;
  Gtk::Label folderTaken_;
  Gtk::Label folderLockProblem_;
  std::vector<ScopedConnection> connections_;
};

#pragma once
// One session's row in the list: project swatch, status icon, terminal mark,
// title, marks, and the time since its last activity, which gives way to the
// Archive (or Restore and resume) button under the pointer; below, the
// links the session named. A row touches its widgets only when its content
// differs from what it shows, and makes its links line only once it has
// links to show. Made once per session and kept while the session exists.
// Main thread.

#include "List/SessionRows.h"
#include "Views/ListRow.h"
#include "Views/SessionLinks.h"
#include "Views/StatusIcon.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>

class SessionRowWidget : public ListRow {
 public:
  explicit SessionRowWidget(Uuid id);

  const Uuid& id() const { return id_; }
  const RowContent& content() const { return content_; }

  /// Shows `content`; does nothing when it is what the row shows.
  void apply(const RowContent& content);
  bool hovering() const { return hovering_; }

  /// Shows the links line for `record` when the content asks for it.
  void showLinks(const SessionRecord& record, const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                 const std::map<std::string, std::string>& artifactTitles);
  /// The links line, or null before the row first showed links.
  SessionLinks* links() { return links_; }

  /// The hover button was clicked.
  std::function<void()> onAction;
  /// Makes the links line the first time the row has links.
  std::function<SessionLinks*()> makeLinks;
  /// How many times apply() changed the widgets; for tests.
  int updates() const { return updates_; }

  StatusIcon& icon() { return icon_; }
  Gtk::Button& actionButton() { return action_; }

 private:
  void setHovering(bool hovering);
  void drawSwatch(const Cairo::RefPtr<Cairo::Context>& cairo, int width, int height);

  Uuid id_;
  RowContent content_;
  bool hovering_ = false;
  int updates_ = 0;
  Gtk::Box lines_{Gtk::Orientation::VERTICAL, 2};
  Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 6};
  SessionLinks* links_ = nullptr;
  Gtk::Box marks_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::DrawingArea swatch_;
  StatusIcon icon_;
  Gtk::Image terminal_;
  Gtk::Label title_;
  Gtk::Image flag_;
  Gtk::Label mute_;
  Gtk::Overlay timeColumn_;
  Gtk::Label time_;
  Gtk::Button action_;
};

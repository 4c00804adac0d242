#pragma once
// One session's row in the list: project swatch, status icon, terminal mark,
// title, marks, and the time since its last activity, which gives way to the
// Archive (or Restore and resume) button under the pointer; below, the
// links the session named. A row touches its widgets only when its content
// differs from what it shows. Widgets most rows never show (the marks, the
// hover button, the links line) are made the first time they are needed:
// the list makes a row per session, and each widget it need not make
// shortens the time to its first frame. Made once per session and kept
// while the session exists. Main thread.

#include "List/SessionRows.h"
#include "Views/kit/ColourSwatch.h"
#include "Views/kit/MiddleCutLabel.h"
#include "Views/list/ListRow.h"
#include "Views/list/StatusIcon.h"
#include "Views/window/SessionLinks.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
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
  /// Shows the links line for `record` when the content asks for it.
  void showLinks(const SessionRecord& record, const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                 const std::map<std::string, std::string>& artifactTitles);
  /// The links line, or null before the row first showed links.
  SessionLinks* links() { return links_; }

  bool hovering() const { return hovering_; }
  void setPointerOver(bool over) override;

  /// The hover button was clicked.
  std::function<void()> onAction;
  /// Makes the links line the first time the row has links.
  std::function<SessionLinks*()> makeLinks;
  /// How many times apply() changed the widgets; for tests.
  int updates() const { return updates_; }

  StatusIcon& icon() { return icon_; }
  ColourSwatch& swatch() { return swatch_; }
  /// The hover button, or null before the pointer first came over the row.
  Gtk::Button* actionButton() { return action_; }
  Gtk::Label& timeLabel() { return time_; }
  Gtk::Label& titleLabel() { return title_; }

 private:
  void setHovering(bool hovering);
  /// Follows the row's selection: the icon's colour and the dimming.
  void followSelection();
  /// The opacity of the marks and links: an ended session's are dimmed
  /// unless the row is selected.
  double dimming() const;
  void showMarks();
  /// Gives the icons, marks and time column their sizes at the window's
  /// interface text scale.
  void followTextScale();
  int scaled(int size) const;
  void showAction();
  Gtk::Widget& mark(Gtk::Widget*& slot, const std::function<Gtk::Widget*()>& make, Gtk::Widget& after);

  Uuid id_;
  RowContent content_;
  bool hovering_ = false;
  bool selected_ = false;
  int updates_ = 0;
  Gtk::Box lines_{Gtk::Orientation::VERTICAL, 2};
  Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 6};
  Gtk::Box marks_{Gtk::Orientation::HORIZONTAL, 6};
  ColourSwatch swatch_{8, 2};  // 8 at the normal text size
  StatusIcon icon_;
  MiddleCutLabel title_;
  Gtk::Overlay timeColumn_;
  Gtk::Label time_;
  // Made on first need, owned by the row's widget tree.
  Gtk::Widget* terminal_ = nullptr;
  Gtk::Widget* flag_ = nullptr;
  Gtk::Widget* mute_ = nullptr;
  Gtk::Button* action_ = nullptr;
  SessionLinks* links_ = nullptr;
};

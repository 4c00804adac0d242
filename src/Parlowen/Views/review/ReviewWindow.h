#pragma once
// The changes window of one session: its changes under the title
// "Changes: " and the session's title, or a notice once the session is
// gone. ReviewWindows keeps at most one per session id. A new one comes in
// the size and maximized state the user left the last one in
// ("changesWindowWidth", ...). Main thread only.

#include "Store/SessionStore.h"
#include "Views/kit/MenuBarKeys.h"
#include "Views/kit/StoredWindowSize.h"
#include "Views/review/ReviewView.h"
#include "base/ScopedConnection.h"

#include <gtkmm/applicationwindow.h>
#include <gtkmm/label.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ReviewWindow : public Gtk::ApplicationWindow {
 public:
  static constexpr std::string_view goneNotice = "This session is no longer open.";
  static constexpr int defaultWidth = 900, defaultHeight = 700;
  static constexpr int minimumWidth = 500, minimumHeight = 400;

  /// `showMain` brings the main window forward.
  ReviewWindow(std::shared_ptr<SessionStore> store, std::optional<Uuid> id, std::function<void()> showMain);

  const std::optional<Uuid>& id() const { return id_; }
  /// After the changes were sent to the session: select it and bring the
  /// main window forward; this window stays.
  void sent();
  /// The changes shown, or null while the notice is shown.
  ReviewView* changes() { return changes_; }
  bool showsNotice() const { return notice_.get_parent() != nullptr; }

 private:
  void refresh();

  std::shared_ptr<SessionStore> store_;
  std::optional<Uuid> id_;
  std::function<void()> showMain_;
  ReviewView* changes_ = nullptr;
  Gtk::Label notice_;
  ScopedConnection sessionsChanged_;
  std::optional<StoredWindowSize> size_;
  std::optional<MenuBarKeys> menuBarKeys_;
};

/// The open changes windows, one per session id.
class ReviewWindows {
 public:
  /// `opened` is told of each window before it is first shown.
  ReviewWindows(std::shared_ptr<SessionStore> store, std::function<void()> showMain,
                std::function<void(Gtk::Window&)> opened = nullptr);
  ~ReviewWindows();

  /// Brings the window of `id` forward, opening it when there is none.
  ReviewWindow& open(const Uuid& id);
  ReviewWindow* find(const Uuid& id);
  std::size_t count() const { return windows_.size(); }

 private:
  std::shared_ptr<SessionStore> store_;
  std::function<void()> showMain_;
  std::function<void(Gtk::Window&)> opened_;
  std::map<Uuid, std::unique_ptr<ReviewWindow>> windows_;
  std::vector<ScopedConnection> drops_;  // after the windows: cancelled first
};

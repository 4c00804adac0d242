#pragma once
// The one-line row of links a session's conversation named: its last five
// merge requests, then its last three published artifacts. Each is a
// clickable label coloured by what the store knows of it; a right-click on
// a merge request offers to hide it or bring hidden ones back.
//
// Only absolute http and https addresses with a host are shown and opened:
// anything else in the record takes no place and never reaches a handler.
// The row keeps nothing but the widgets of the links it shows and rebuilds
// them only when the links, their states or their titles change.
// Main thread only.

#include "Model/Palette.h"
#include "Views/kit/ContextMenu.h"
#include "records/SessionRecord.h"
#include "review/MergeRequestInfo.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>
#include <gtkmm/popovermenu.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SessionLinks : public Gtk::Box {
 public:
  /// How a merge-request link looks: its icon, colour (none: the secondary
  /// text colour) and the state's name ("" when unknown).
  struct Look {
    std::string symbol;
    std::optional<Palette::StatusColor> color;
    std::string name;
    bool operator==(const Look&) const = default;
  };

  /// The icon of an open merge request (or one whose state is unknown):
  /// a pull of one branch into another, not the branch icon of the header.
  static constexpr const char* mergeRequestSymbol = "arrow-triangle-pull-symbolic";
  static constexpr std::size_t shownMergeRequests = 5;
  static constexpr std::size_t shownArtifacts = 3;
  static constexpr std::string_view removeItem = "Remove";
  static constexpr std::string_view restoreItem = "Restore Removed Links";

  static Look look(const std::optional<MergeRequestInfo>& info);
  /// Whether the row shows and opens `link`: an absolute http or https
  /// address with a host.
  static bool isOpenable(const std::string& link);

  /// `removeMergeRequest` hides one link, `restoreMergeRequests` brings back
  /// the hidden ones, `open` hands an address to the desktop.
  SessionLinks(std::function<void(const std::string&)> removeMergeRequest, std::function<void()> restoreMergeRequests,
               std::function<void(const std::string&)> open);
  ~SessionLinks() override;

  /// Shows the links of `session`.
  void show(const SessionRecord& session, const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
            const std::map<std::string, std::string>& artifactTitles);

  /// The links shown, in order; for tests.
  const std::vector<std::string>& shownLinks() const { return shown_; }
  /// The widget of a link shown, or null; for tests.
  Gtk::Widget* widgetOf(const std::string& link) const;
  /// The context menu open now, if any; for tests.
  Gtk::PopoverMenu* openMenu() const { return menu_.menu(); }

 private:
  struct Content {
    std::vector<std::string> mergeRequests;
    std::vector<std::optional<MergeRequestInfo>> infos;
    std::vector<std::string> artifacts;
    std::vector<std::optional<std::string>> titles;
    std::string project;
    bool anyRemoved = false;
    bool operator==(const Content&) const = default;
  };

  void rebuild();
  Gtk::Widget& addLink(const std::string& link, const std::string& symbol, const std::optional<Gdk::RGBA>& color,
                       const std::string& text, const std::string& tooltip);
  void showMenu(const std::string& link, Gtk::Widget& anchor);
  Glib::RefPtr<Gio::SimpleActionGroup> menuActions(const std::string& link) const;

  std::function<void(const std::string&)> removeMergeRequest_;
  std::function<void()> restoreMergeRequests_;
  std::function<void(const std::string&)> open_;
  std::optional<Content> content_;
  std::vector<std::string> shown_;
  std::vector<Gtk::Widget*> widgets_;
  ContextMenu menu_;
};

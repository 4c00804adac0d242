/*
 * Builds and keeps up to date a row of link buttons for one session: show() turns the record and
 * the store's maps into a Content value, and only when that value differs from the last one does
 * rebuild() throw away the old buttons and make new ones through addLink(). Merge-request buttons
 * also get a right-click menu from showMenu(), whose actions come from menuActions() and run later
 * on the main loop. shown_ and widgets_ are parallel lists, index for index, of the links on
 * screen and their buttons.
 */
#include "Views/window/SessionLinks.h"

#include "Model/DisplayText.h"
#include "Views/kit/AccessibleLabel.h"
#include "Views/kit/HoverCursor.h"
#include "Views/kit/PaletteColors.h"
#include "Views/kit/Tooltips.h"
#include "Views/kit/WidgetStyle.h"
#include "agent/LinkLabels.h"
#include "base/MainLoopSources.h"
#include "base/Paths.h"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace {

// Keeps the tail of an optional list: with seven items and a count of five, skip is 2 and items 3
// to 7 are kept; with three items, skip is 0 and all are kept; a missing list gives an empty one.
template <class T>
std::vector<T> lastOf(const std::optional<std::vector<T>>& list, std::size_t count) {
  if (!list) return {};
  const std::size_t skip = list->size() > count ? list->size() - count : 0;
  return std::vector<T>(list->begin() + static_cast<std::ptrdiff_t>(skip), list->end());
}

}  // namespace

SessionLinks::Look SessionLinks::look(const std::optional<MergeRequestInfo>& info) {
  // A merge request the store knows nothing of keeps the plain icon, no colour (addLink then dims
  // it) and an empty name, so its tooltip and accessible label name no state.
  if (!info) return {mergeRequestSymbol, std::nullopt, ""};
  switch (info->state) {
    case MergeRequestInfo::State::merged:
      return {"emblem-ok-symbolic", Palette::merged, "merged"};
    case MergeRequestInfo::State::closed:
      return {"process-stop-symbolic", Palette::closed, "closed"};
    case MergeRequestInfo::State::opened:
      break;
  }
  // Only an open merge request can read as a draft; a draft flag that is unknown counts as not a
  // draft.
  if (info->draft.value_or(false)) return {"document-edit-symbolic", Palette::draft, "draft"};
  return {mergeRequestSymbol, Palette::open, "opened"};
}

bool SessionLinks::isOpenable(const std::string& link) {
  GUri* uri = g_uri_parse(link.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool web =
      scheme != nullptr && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
  const bool hasHost = host != nullptr && *host != '\0';
  // The scheme and host strings belong to the GUri, so both tests are made before it is released.
  g_uri_unref(uri);
  return web && hasHost;
}

SessionLinks::SessionLinks(std::function<void(const std::string&)> removeMergeRequest,
                           std::function<void()> restoreMergeRequests, std::function<void(const std::string&)> open)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 10),
      removeMergeRequest_(std::move(removeMergeRequest)),
      restoreMergeRequests_(std::move(restoreMergeRequests)),
      open_(std::move(open)) {
  add_css_class("session-links");
  // A row taken out of its list is unmapped before GTK disposes of it: the
  // menu must not stay parented to a link that is being finalised.
  signal_unmap().connect([this] { menu_.close(); });
}

SessionLinks::~SessionLinks() = default;

void SessionLinks::show(const SessionRecord& session, const std::map<std::string, MergeRequestInfo>& mergeRequestInfo,
                        const std::map<std::string, std::string>& artifactTitles) {
  Content content;
  // The project name is handed to mergeRequestLabel for every merge-request button.
  content.project = Paths::lastComponent(session.repoRoot);
  content.anyRemoved = session.removedMergeRequests && !session.removedMergeRequests->empty();
  // infos is filled in step with mergeRequests, so index i of one always describes index i of the
  // other; the same holds for artifacts and titles below.
  for (const auto& link : lastOf(session.mergeRequests, shownMergeRequests)) {
    content.mergeRequests.push_back(link);
    const auto found = mergeRequestInfo.find(link);
    content.infos.push_back(found == mergeRequestInfo.end() ? std::nullopt : std::optional(found->second));
  }
  for (const auto& link : lastOf(session.artifacts, shownArtifacts)) {
    content.artifacts.push_back(link);
    const auto found = artifactTitles.find(artifactID(link));
    // An empty title counts as none.
    const bool titled = found != artifactTitles.end() && !found->second.empty();
    content.titles.push_back(titled ? std::optional(found->second) : std::nullopt);
  }
  // content_ starts empty, so the first show() always builds, even for a session with no links.
  if (content_ == content) return;
  content_ = std::move(content);
  rebuild();
}

Gtk::Widget* SessionLinks::widgetOf(const std::string& link) const {
  // Linear search over the parallel lists; with at most eight links this stays cheap.
  for (std::size_t index = 0; index < shown_.size(); ++index) {
    if (shown_[index] == link) return widgets_[index];
  }
  return nullptr;
}

void SessionLinks::rebuild() {
  // The menu is closed first because its anchor may be one of the buttons about to be removed.
  menu_.close();
  for (Gtk::Widget* widget : widgets_) remove(*widget);
  widgets_.clear();
  shown_.clear();
  const Content& content = *content_;
  for (std::size_t index = 0; index < content.mergeRequests.size(); ++index) {
    const std::string& link = content.mergeRequests[index];
    // Skipped links leave no button and no entry in shown_, so the content index is used for
    // infos, not the index among buttons.
    if (!isOpenable(link)) continue;
    const auto& info = content.infos[index];
    const Look shape = look(info);
    // With a known state the tooltip reads, for example, "Fix login (merged)" then the address on
    // the next line; without one it is only the address.
    const std::string tooltip = info ? info->title + " (" + shape.name + ")\n" + link : link;
    std::optional<Gdk::RGBA> color;
    if (shape.color) color = PaletteColors::status(*shape.color);
    const std::string label = mergeRequestLabel(link, content.project);
    Gtk::Widget& widget = addLink(link, shape.symbol, color, label, tooltip);
    accessibleLabel(widget, "Merge request " + label + (shape.name.empty() ? "" : ", " + shape.name));
    auto menuClick = Gtk::GestureClick::create();
    menuClick->set_button(GDK_BUTTON_SECONDARY);
    // The handler holds the button by reference; it stays valid because the gesture lives on that
    // same button and goes with it.
    menuClick->signal_pressed().connect([this, link, &widget](int, double, double) { showMenu(link, widget); });
    widget.add_controller(menuClick);
  }
  for (std::size_t index = 0; index < content.artifacts.size(); ++index) {
    const std::string& link = content.artifacts[index];
    if (!isOpenable(link)) continue;
    const auto& title = content.titles[index];
    const std::string tooltip = title ? *title + "\n" + link : link;
    // Artifacts always take the artifact colour and get no right-click menu.
    addLink(link, "x-office-document-symbolic", PaletteColors::status(Palette::artifact), artifactLabel(link, title),
            tooltip);
  }
}

Gtk::Widget& SessionLinks::addLink(const std::string& link, const std::string& symbol,
                                   const std::optional<Gdk::RGBA>& color, const std::string& text,
                                   const std::string& tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_has_frame(false);
  button->add_css_class("session-link");
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 3);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(symbol);
  icon->add_css_class("inline-symbol");
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(DisplayText::shown(text));
  label->set_single_line_mode(true);
  content->append(*icon);
  content->append(*label);
  button->set_child(*content);
  if (color) {
    WidgetStyle::colour(*button, *color);
  } else {
    button->add_css_class("dim-content");
  }
  Tooltips::setText(*button, tooltip);
  accessibleLabel(*button, text);
  pointingHandCursor(*button);
  button->signal_clicked().connect([this, link] {
    // The address is checked again at click time, and nothing happens when no open handler was
    // given.
    if (open_ && isOpenable(link)) open_(link);
  });
  append(*button);
  shown_.push_back(link);
  widgets_.push_back(button);
  return *button;
}

void SessionLinks::showMenu(const std::string& link, Gtk::Widget& anchor) {
  // A menu of the app's own kind: the app sees it open (the poll waits for
  // it) and it reads and works like every other menu.
  auto model = Gio::Menu::create();
  // The action names carry the "links" prefix under which the group is installed in the call to
  // open below.
  model->append(std::string(removeItem), "links.remove");
  // Restore is offered only when the last shown record had hidden merge requests.
  if (content_ && content_->anyRemoved) model->append(std::string(restoreItem), "links.restore");
  menu_.open(model, anchor, "links", menuActions(link)).popup();
}

Glib::RefPtr<Gio::SimpleActionGroup> SessionLinks::menuActions(const std::string& link) const {
  auto actions = Gio::SimpleActionGroup::create();
  // The chosen item may rebuild this row: its work runs once the menu is
  // closed, from copies of what it needs.
  actions->add_action("remove", [remove = removeMergeRequest_, link] {
    // The handler and the link are captured by value, so the deferred work does not reach into
    // this row, which that work may rebuild. An empty handler is skipped.
    MainLoopSources::idleOnce("SessionLinks: remove", [remove, link] {
      if (remove) remove(link);
    });
  });
  actions->add_action("restore", [restore = restoreMergeRequests_] {
    MainLoopSources::idleOnce("SessionLinks: restore", [restore] {
      if (restore) restore();
    });
  });
  return actions;
}

#include "App/Notifier.h"

#include "Model/DisplayText.h"
#include "Model/TextWithPaths.h"
#include "base/MainLoopSources.h"

#include <giomm/notification.h>
#include <giomm/simpleaction.h>
#include <glibmm/main.h>

#include <map>

namespace {

constexpr unsigned badgeInterval = 1000;  // milliseconds

const char* launcherIntrospection =
    "<node><interface name='com.canonical.Unity.LauncherEntry'>"
    "<method name='Query'><arg type='s' direction='out'/><arg type='a{sv}' direction='out'/></method>"
    "<signal name='Update'><arg type='s'/><arg type='a{sv}'/></signal>"
    "</interface></node>";

}  // namespace

Notifier::Notifier(std::shared_ptr<SessionStore> store, Gtk::Application& app, std::function<Gtk::Window*()> mainWindow,
                   std::function<void()> showMain)
    : store_(std::move(store)), app_(app), mainWindow_(std::move(mainWindow)), showMain_(std::move(showMain)) {
  bus_ = app_.get_dbus_connection();
  auto action = Gio::SimpleAction::create(std::string(showSessionAction), Glib::VARIANT_TYPE_STRING);
  std::weak_ptr<bool> alive = alive_;
  action->signal_activate().connect([this, alive](const Glib::VariantBase& parameter) {
    if (alive.expired()) return;
    std::string text;
    if (parameter.is_of_type(Glib::VARIANT_TYPE_STRING)) {
      text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(parameter).get().raw();
    }
    showSession(text);
  });
  app_.add_action(action);
  transitions_ = store_->transitioned.connect(
      [this](const SessionRecord& record, SessionState from, SessionState to) { transition(record, from, to); });
  registerLauncher();
  updateCount();
  badgeTimer_ = MainLoopSources::timeout(
      "Notifier: badge",
      [this] {
        updateCount();
        return true;
      },
      badgeInterval);
}

Notifier::~Notifier() {
  badgeTimer_.disconnect();
  sendCount(0);
  app_.remove_action(std::string(showSessionAction));
  if (bus_ && launcherObject_ != 0) bus_->unregister_object(launcherObject_);
}

bool Notifier::appIsActive() {
  // Every window of the process: sheets and dialogs belong to no
  // application, yet the user looking at one looks at the app. GTK leaves a
  // closed window marked active, so only one on screen is asked.
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_mapped() && window->is_active()) return true;
  }
  return false;
}

std::string Notifier::windowTitle(std::size_t count) {
  return count > 0 ? std::string(appTitle) + " (" + std::to_string(count) + ")" : std::string(appTitle);
}

void Notifier::transition(const SessionRecord& record, SessionState from, SessionState to) {
  const auto kind = notificationFor(from, to, record.muted, store_->viewed(record.id));
  if (kind) post(*kind, record);
}

void Notifier::post(NotificationKind kind, const SessionRecord& record) {
  // The project's name is its folder's: the desktop's notifier draws it
  // kept apart from the title by the marks of its path form.
  TextWithPaths title(record.title());
  for (const Repo& repo : *store_->repos) {
    if (repo.root == record.repoRoot) {
      if (!repo.name.empty()) title.plain(" \u2014 ").path(repo.name);
      break;
    }
  }
  auto notification = Gio::Notification::create(title.shown());
  notification->set_body(std::string(kind == NotificationKind::needsYou ? needsYouBody : finishedBody));
  notification->set_priority(Gio::Notification::Priority::NORMAL);
  notification->set_default_action_variant("app." + std::string(showSessionAction),
                                           Glib::Variant<Glib::ustring>::create(record.id.upper()));
  // A fresh id each time: notifications never replace each other.
  app_.send_notification(Uuid::random().upper(), notification);
}

void Notifier::showSession(const std::string& text) {
  // Only an id that still names a session changes the selection; anything
  // else just brings the window forward.
  // A notification of an earlier run may start this one: the session is
  // looked for once the saved state is in.
  if (const auto id = Uuid::parse(text)) {
    store_->whenStateLoaded([id = *id](SessionStore& loaded) { loaded.showSession(id); });
  }
  if (showMain_) {
    showMain_();
  } else if (Gtk::Window* window = mainWindow_ ? mainWindow_() : nullptr) {
    window->present();
  }
}

void Notifier::updateCount() {
  const std::size_t count = store_->needsYouCount();
  if (Gtk::Window* window = mainWindow_ ? mainWindow_() : nullptr) {
    const std::string title = windowTitle(count);
    if (window->get_title().raw() != title) window->set_title(title);
  }
  if (sent_ == count) return;
  sendCount(count);
}

void Notifier::sendCount(std::size_t count) {
  sent_ = count;
  if (!bus_) return;
  try {
    bus_->emit_signal(std::string(launcherPath), std::string(launcherInterface), "Update", "", launcherState(count));
  } catch (const Glib::Error&) {
    // The bus is gone (the session is ending): nobody is left to tell.
  }
}

Glib::VariantContainerBase Notifier::launcherState(std::size_t count) const {
  std::map<Glib::ustring, Glib::VariantBase> properties;
  properties["count"] = Glib::Variant<gint64>::create(static_cast<gint64>(count));
  properties["count-visible"] = Glib::Variant<bool>::create(count > 0);
  return Glib::VariantContainerBase::create_tuple(
      {Glib::Variant<Glib::ustring>::create(appUri()),
       Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>>::create(properties)});
}

std::string Notifier::appUri() const {
  const char* id = g_application_get_application_id(G_APPLICATION(app_.gobj()));
  return "application://" + std::string(id != nullptr ? id : "") + ".desktop";
}

void Notifier::registerLauncher() {
  if (!bus_) return;
  auto node = Gio::DBus::NodeInfo::create_for_xml(launcherIntrospection);
  auto table = std::make_shared<Gio::DBus::InterfaceVTable>(
      [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
             const Glib::ustring&, const Glib::ustring& method, const Glib::VariantContainerBase&,
             const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
        if (method == "Query") {
          invocation->return_value(launcherState(sent_.value_or(0)));
        } else {
          invocation->return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", "No such method");
        }
      });
  launcherVtable_ = table;
  try {
    launcherObject_ = bus_->register_object(std::string(launcherPath), node->lookup_interface(), *table);
  } catch (const Glib::Error&) {
    // Another object holds the path (a second notifier): the count still
    // goes out as signals.
    launcherObject_ = 0;
  }
}

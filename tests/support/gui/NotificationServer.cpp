/*
 * Implements a notification service and a listener for launcher-entry signals on the session bus.
 * The server opens a connection of its own, registers an object from the introspection XML, then
 * requests the well-known name. Its vtable answers Notify by appending to received and returning a
 * sequential id. waitUntilReady runs the main loop until the name-acquired callback sets owned_,
 * so a test calls it before the app sends. invoke emits ActionInvoked on the connection that owns
 * the name. LauncherListener subscribes on the shared session connection and appends each Update
 * it sees.
 */
#include "NotificationServer.h"

#include "MainLoop.h"

#include <giomm/dbusintrospection.h>

namespace {

// CloseNotification is declared so that its calls reach the vtable, which answers them with no
// values.
const char* introspection =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// Reads element `index` of a tuple as type T; cast_dynamic throws if the element holds another
// type.
template <class T>
T child(const Glib::VariantContainerBase& tuple, gsize index) {
  Glib::VariantBase value;
  tuple.get_child(value, index);
  return Glib::VariantBase::cast_dynamic<Glib::Variant<T>>(value).get();
}

}  // namespace

NotificationServer::NotificationServer() {
  // A connection of its own, so the app under test talks to another peer.
  gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Guards against a null address before building the string.
  const std::string address = found != nullptr ? found : "";
  g_free(found);
  bus_ = Gio::DBus::Connection::create_for_address_sync(
      address, Gio::DBus::ConnectionFlags::AUTHENTICATION_CLIENT | Gio::DBus::ConnectionFlags::MESSAGE_BUS_CONNECTION);
  auto node = Gio::DBus::NodeInfo::create_for_xml(introspection);
  vtable_ = std::make_shared<Gio::DBus::InterfaceVTable>(
      [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring&, const Glib::ustring&,
             const Glib::ustring&, const Glib::ustring& method, const Glib::VariantContainerBase& parameters,
             const Glib::RefPtr<Gio::DBus::MethodInvocation>& invocation) {
        if (method == "Notify") {
          Notice notice;
          // Ids start at 1 and rise with each call; arguments 1, 2 and 7 are not read, so every
          // Notify gets a new id.
          notice.id = next_++;
          notice.appName = child<Glib::ustring>(parameters, 0).raw();
          notice.summary = child<Glib::ustring>(parameters, 3).raw();
          notice.body = child<Glib::ustring>(parameters, 4).raw();
          for (const auto& action : child<std::vector<Glib::ustring>>(parameters, 5))
            notice.actions.push_back(action.raw());
          Glib::VariantBase hints;
          parameters.get_child(hints, 6);
          auto dict = Glib::VariantBase::cast_dynamic<Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>>>(hints);
          // Hint values are kept in GVariant's printed form, so tests compare strings rather than
          // typed variants.
          for (const auto& [key, value] : dict.get()) notice.hints[key.raw()] = value.print().raw();
          received.push_back(notice);
          // The reply is a one-element tuple matching the single 'u' out argument.
          invocation->return_value(Glib::VariantContainerBase::create_tuple(Glib::Variant<guint32>::create(notice.id)));
        } else if (method == "GetCapabilities") {
          invocation->return_value(Glib::VariantContainerBase::create_tuple(
              Glib::Variant<std::vector<Glib::ustring>>::create({"actions", "body"})));
        } else if (method == "GetServerInformation") {
          invocation->return_value(Glib::VariantContainerBase::create_tuple(
              {Glib::Variant<Glib::ustring>::create("recorder"), Glib::Variant<Glib::ustring>::create("tests"),
               Glib::Variant<Glib::ustring>::create("1"), Glib::Variant<Glib::ustring>::create("1.2")}));
        } else {
          // CloseNotification ends up here and is answered with no values.
          invocation->return_value(Glib::VariantContainerBase());
        }
      });
  // The object is registered before the name is requested, so a caller that finds the name can
  // reach the path at once.
  object_ = bus_->register_object("/org/freedesktop/Notifications", node->lookup_interface(), *vtable_);
  // Only an acquired callback is given; if the claim fails, owned_ stays false and waitUntilReady
  // does not see the name as owned.
  owner_ = g_bus_own_name_on_connection(
      bus_->gobj(), "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<NotificationServer*>(self)->owned_ = true; },
      nullptr, this, nullptr);
}

NotificationServer::~NotificationServer() {
  g_bus_unown_name(owner_);
  bus_->unregister_object(object_);
  bus_->close_sync();
}

bool NotificationServer::waitUntilReady() {
  // Passes on what runMainLoopUntil returns, so a test can tell whether the name was acquired.
  return runMainLoopUntil([this] { return owned_; });
}

void NotificationServer::invoke(std::uint32_t id, const std::string& action) {
  bus_->emit_signal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked", "",
                    Glib::VariantContainerBase::create_tuple(
                        {Glib::Variant<guint32>::create(id), Glib::Variant<Glib::ustring>::create(action)}));
  // Flushing sends the signal out before the test goes on.
  bus_->flush_sync();
}

LauncherListener::LauncherListener() {
  // The shared session connection rather than a private one, so signals from any peer on the bus
  // are seen.
  bus_ = Gio::DBus::Connection::get_sync(Gio::DBus::BusType::SESSION);
  // An empty sender and no object path match Update signals from any sender on any path.
  subscription_ = bus_->signal_subscribe(
      [this](const Glib::RefPtr<Gio::DBus::Connection>&, const Glib::ustring& sender, const Glib::ustring&,
             const Glib::ustring&, const Glib::ustring&, const Glib::VariantContainerBase& parameters) {
        Update update;
        update.sender = sender.raw();
        update.uri = child<Glib::ustring>(parameters, 0).raw();
        Glib::VariantBase properties;
        parameters.get_child(properties, 1);
        auto dict =
            Glib::VariantBase::cast_dynamic<Glib::Variant<std::map<Glib::ustring, Glib::VariantBase>>>(properties)
                .get();
        if (auto count = dict.find("count"); count != dict.end()) {
          // A key that is absent leaves count at -1 and visible false, which tells "not sent"
          // apart from zero; a value of another type makes cast_dynamic throw.
          update.count = Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(count->second).get();
        }
        if (auto visible = dict.find("count-visible"); visible != dict.end()) {
          update.visible = Glib::VariantBase::cast_dynamic<Glib::Variant<bool>>(visible->second).get();
        }
        updates.push_back(update);
      },
      "", "com.canonical.Unity.LauncherEntry", "Update");
}

LauncherListener::~LauncherListener() { bus_->signal_unsubscribe(subscription_); }

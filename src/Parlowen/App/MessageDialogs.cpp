#include "App/MessageDialogs.h"

#include "Model/DisplayText.h"

#include <gtkmm/label.h>

namespace {

// A question's texts name folders, sessions and groups: outside text, shown
// by its rule.
constexpr DisplayText::Options paragraphs{.keepTab = false, .keepLineFeed = true};

// GTK makes a label's accessible role when the label is made: a heading
// is a label made with that role.
Gtk::Label* headingLabel(const std::string& text) {
  GtkWidget* made = GTK_WIDGET(
      g_object_new(GTK_TYPE_LABEL, "accessible-role", GTK_ACCESSIBLE_ROLE_HEADING, "label", text.c_str(), nullptr));
  Gtk::Label* heading = Gtk::manage(Glib::wrap(GTK_LABEL(made)));
  // As GTK styles a message's heading when a text follows it.
  heading->add_css_class("title");
  heading->set_wrap(true);
  heading->set_max_width_chars(50);
  heading->set_justify(Gtk::Justification::CENTER);
  heading->set_halign(Gtk::Align::CENTER);
  heading->set_valign(Gtk::Align::START);
  return heading;
}

}  // namespace

namespace MessageDialogs {

std::unique_ptr<Gtk::MessageDialog> make(Gtk::Window* parent, const TextWithPaths& rawMessage,
                                         const TextWithPaths& rawInformative) {
  const std::string message = rawMessage.shown(paragraphs);
  const std::string informative = rawInformative.shown(paragraphs);
  auto dialog =
      std::make_unique<Gtk::MessageDialog>(message, false, Gtk::MessageType::OTHER, Gtk::ButtonsType::NONE, true);
  // A window manager shows the title in the frame: without one the
  // question would come from nobody.
  dialog->set_title("Parlowen");
  dialog->add_css_class("parlowen-question");
  if (parent != nullptr) dialog->set_transient_for(*parent);
  if (!informative.empty()) dialog->set_secondary_text(informative);
  // GTK's own label for the message is a plain label, styled as a heading
  // only above a secondary text: ours stands in its place.
  Gtk::Box* area = dialog->get_message_area();
  if (Gtk::Widget* own = area->get_first_child()) own->set_visible(false);
  area->prepend(*headingLabel(message));
  dialog->set_hide_on_close(true);
  return dialog;
}

Gtk::Button* addButton(Gtk::MessageDialog& dialog, const std::string& text, int response) {
  auto* button = Gtk::make_managed<Gtk::Button>(text);
  dialog.add_action_widget(*button, response);
  return button;
}

}  // namespace MessageDialogs

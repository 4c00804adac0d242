#include "App/DialogQuestions.h"

#include "App/MessageDialogs.h"
#include "App/ModalRun.h"
#include "App/Notifier.h"

#include "base/Paths.h"

#include <gtkmm/entry.h>
#include <gtkmm/filechoosernative.h>

#include <filesystem>
#include <memory>

namespace {

constexpr int defaultResponse = 1000;  // button i answers defaultResponse + i

// GTK takes a folder that is not there and shows the nearest one above it
// that is, as far up as "/": a folder that went starts at home instead.
void startInFolder(Gtk::FileChooser& chooser, const std::string& folder) {
  for (const std::string& place : {folder, Paths::home().string()}) {
    std::error_code error;
    if (place.empty() || !std::filesystem::is_directory(place, error)) continue;
    try {
      if (chooser.set_current_folder(Gio::File::create_for_path(place))) return;
    } catch (const Glib::Error&) {
      // A folder that went or cannot be read: the next place.
    }
  }
}

}  // namespace

DialogQuestions::DialogQuestions(std::function<Gtk::Window*()> parent) : parent_(std::move(parent)) {}

bool DialogQuestions::confirm(const TextWithPaths& message, const TextWithPaths& informative,
                              const std::string& button) {
  return ask(message, informative, {button, "Cancel"}, true) == 0u;
}

std::optional<std::string> DialogQuestions::askText(const TextQuestion& question) {
  if (ModalRun::ended()) return std::nullopt;
  auto dialog = MessageDialogs::make(parent_(), question.message, question.informative);
  auto* field = Gtk::make_managed<Gtk::Entry>();
  field->set_text(question.current);
  field->set_placeholder_text(question.placeholder);
  field->set_size_request(fieldWidth, fieldHeight);
  field->set_activates_default(true);
  dialog->get_message_area()->append(*field);
  MessageDialogs::addButton(*dialog, "Cancel", static_cast<int>(Gtk::ResponseType::CANCEL));
  MessageDialogs::addButton(*dialog, question.button, defaultResponse);
  dialog->set_default_response(defaultResponse);
  field->grab_focus();
  if (ModalRun::run(*dialog) != defaultResponse) return std::nullopt;
  return std::string(field->get_text());
}

void DialogQuestions::alert(const TextWithPaths& message, const TextWithPaths& informative) {
  choose(message, informative, {"OK"});
}

std::optional<std::size_t> DialogQuestions::choose(const TextWithPaths& message, const TextWithPaths& informative,
                                                   const std::vector<std::string>& buttons) {
  return ask(message, informative, buttons, false);
}

std::optional<std::size_t> DialogQuestions::ask(const TextWithPaths& message, const TextWithPaths& informative,
                                                const std::vector<std::string>& buttons, bool destructive) {
  if (ModalRun::ended()) return std::nullopt;
  auto dialog = MessageDialogs::make(parent_(), message, informative);
  // The default button goes last, where GTK puts the affirmative one.
  for (std::size_t i = buttons.size(); i-- > 0;) {
    Gtk::Button* button = MessageDialogs::addButton(*dialog, buttons[i], defaultResponse + static_cast<int>(i));
    if (destructive && i == 0) button->add_css_class("destructive-action");
  }
  if (buttons.empty()) MessageDialogs::addButton(*dialog, "OK", defaultResponse);
  dialog->set_default_response(defaultResponse);
  const int answer = ModalRun::run(*dialog);
  if (answer < defaultResponse) return std::nullopt;
  const auto index = static_cast<std::size_t>(answer - defaultResponse);
  if (!buttons.empty() && index >= buttons.size()) return std::nullopt;
  return index;
}

std::optional<std::string> DialogQuestions::chooseFolder(const std::string& prompt, const std::string& startIn) {
  if (ModalRun::ended()) return std::nullopt;
  Gtk::Window* parent = parent_();
  // The prompt names what choosing does, on the accept button as in the title.
  const Glib::RefPtr<Gtk::FileChooserNative> chooser =
      Gtk::FileChooserNative::create(prompt, Gtk::FileChooser::Action::SELECT_FOLDER, prompt, "Cancel");
  if (parent != nullptr) chooser->set_transient_for(*parent);
  // Without a folder GTK opens on its recently used files, often none.
  startInFolder(*chooser, startIn);
  if (ModalRun::run(*chooser) != static_cast<int>(Gtk::ResponseType::ACCEPT)) return std::nullopt;
  const Glib::RefPtr<Gio::File> folder = chooser->get_file();
  if (!folder || folder->get_path().empty()) return std::nullopt;
  return folder->get_path();
}

bool DialogQuestions::appIsActive() const { return Notifier::appIsActive(); }

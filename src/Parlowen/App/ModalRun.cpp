#include "App/ModalRun.h"

#include "base/ScopedConnection.h"

#include <glibmm/main.h>

namespace {

template <class Dialog>
int runUntilResponse(Dialog& dialog) {
  const Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  int answer = static_cast<int>(Gtk::ResponseType::NONE);
  ScopedConnection response = dialog.signal_response().connect([&](int id) {
    answer = id;
    if (loop->is_running()) loop->quit();
  });
  dialog.set_modal(true);
  dialog.show();
  // The dialog may answer during show() already (a test, or an error).
  if (answer == static_cast<int>(Gtk::ResponseType::NONE)) loop->run();
  dialog.hide();
  return answer;
}

}  // namespace

namespace ModalRun {

int run(Gtk::Dialog& dialog) { return runUntilResponse(dialog); }
int run(Gtk::NativeDialog& dialog) { return runUntilResponse(dialog); }

}  // namespace ModalRun

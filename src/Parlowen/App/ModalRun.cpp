/*
 * Shows a dialog modally and turns a nested main loop until its response signal arrives, then
 * hides it and returns the answer. A shared list holds a way to end each run under way; endAll()
 * calls every one with DELETE_EVENT and sets a flag, so later runs return DELETE_EVENT at once
 * without showing.
 */
#include "App/ModalRun.h"

#include "base/ScopedConnection.h"

#include <glibmm/main.h>

#include <functional>
#include <list>

namespace {

// How to end each run under way, innermost last.
std::list<std::function<void()>>& runningEnds() {
  static std::list<std::function<void()>> ends;
  return ends;
}

// Never reset once set.
bool endedAll = false;

template <class Dialog>
int runUntilResponse(Dialog& dialog) {
  if (endedAll) return static_cast<int>(Gtk::ResponseType::DELETE_EVENT);
  const Glib::RefPtr<Glib::MainLoop> loop = Glib::MainLoop::create();
  int answer = static_cast<int>(Gtk::ResponseType::NONE);
  auto answerWith = [&](int id) {
    answer = id;
    // An answer during show() comes before the loop runs; the check below then skips run().
    if (loop->is_running()) loop->quit();
  };
  ScopedConnection response = dialog.signal_response().connect(answerWith);
  auto& ends = runningEnds();
  // std::list keeps this iterator valid while nested runs insert and erase their own ends.
  const auto end = ends.insert(ends.end(), [&] { answerWith(static_cast<int>(Gtk::ResponseType::DELETE_EVENT)); });
  dialog.set_modal(true);
  dialog.show();
  // The dialog may answer during show() already (a test, or an error).
  if (answer == static_cast<int>(Gtk::ResponseType::NONE)) loop->run();
  ends.erase(end);
  dialog.hide();
  return answer;
}

}  // namespace

namespace ModalRun {

int run(Gtk::Dialog& dialog) { return runUntilResponse(dialog); }
int run(Gtk::NativeDialog& dialog) { return runUntilResponse(dialog); }

void endAll() {
  endedAll = true;
  for (const std::function<void()>& end : runningEnds()) end();
}

bool ended() { return endedAll; }

}  // namespace ModalRun

// Parlowen: runs the app. A second start in the same desktop session brings
// the running app's window forward and exits.
#include "App/ParlowenApp.h"

#ifdef PARLOWEN_STALL_DETECTOR
#include "Views/kit/GtkStallNotes.h"
#include "base/StallDetector.h"

#include <string_view>

namespace {

// A debug build tells of every long turn of its main loop. A release build
// (NDEBUG) says nothing on its standard error unless the run asks, with
// PARLOWEN_STALL_DETECTOR=1: the tests ask for every app they start.
bool watchesItsMainLoop() {
#ifdef NDEBUG
  const char* asked = g_getenv("PARLOWEN_STALL_DETECTOR");
  return asked != nullptr && std::string_view(asked) == "1";
#else
  return true;
#endif
}

}  // namespace
#endif

int main(int argc, char** argv) {
  Glib::RefPtr<ParlowenApp> app = ParlowenApp::create();
#ifdef PARLOWEN_STALL_DETECTOR
  if (watchesItsMainLoop()) {
    StallDetector::install(StallDetector::limitsFromEnvironment());
    app->signal_startup().connect([] { GtkStallNotes::install(); });
  }
#endif
  return app->run(argc, argv);
}

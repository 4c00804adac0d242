// Parlowen: runs the app. A second start in the same desktop session brings
// the running app's window forward and exits.
#include "App/ParlowenApp.h"

#ifdef PARLOWEN_STALL_DETECTOR
#include "Views/kit/GtkStallNotes.h"
#include "base/StallDetector.h"
#endif

int main(int argc, char** argv) {
  Glib::RefPtr<ParlowenApp> app = ParlowenApp::create();
#ifdef PARLOWEN_STALL_DETECTOR
  StallDetector::install(StallDetector::limitsFromEnvironment());
  app->signal_startup().connect([] { GtkStallNotes::install(); });
#endif
  return app->run(argc, argv);
}

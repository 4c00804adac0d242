// Parlowen: runs the app. A second start in the same desktop session brings
// the running app's window forward and exits.
#include "App/ParlowenApp.h"

int main(int argc, char** argv) {
  Glib::RefPtr<ParlowenApp> app = ParlowenApp::create();
  return app->run(argc, argv);
}

#include "AccessibleControls.h"

#include "MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>

std::ostream& operator<<(std::ostream& out, const AccessibleControl& control) {
  out << control.role << " \"" << control.name << "\" in \"" << control.window << "\"";
  if (!control.states.empty()) out << " (" << control.states << ")";
  return out;
}

namespace {

struct Reading {
  bool done = false;
  bool succeeded = false;
  std::string printed;
  std::string error;
};

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reading = static_cast<Reading*>(data);
  char* out = nullptr;
  GError* error = nullptr;
  if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, &error)) {
    reading->succeeded =
        g_subprocess_get_if_exited(G_SUBPROCESS(source)) && g_subprocess_get_exit_status(G_SUBPROCESS(source)) == 0;
    reading->printed = out != nullptr ? out : "";
  } else {
    reading->error = error->message;
    g_error_free(error);
  }
  g_free(out);
  reading->done = true;
}

std::vector<AccessibleControl> readTree(bool every) {
  const std::string program = std::string(PARLOWEN_TEST_SUPPORT_DIR) + "/accessible-controls";
  const std::string pid = std::to_string(::getpid());
  const char* argv[] = {program.c_str(), pid.c_str(), every ? "--all" : nullptr, nullptr};
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
  if (process == nullptr) {
    ADD_FAILURE() << "starting accessible-controls: " << error->message;
    g_error_free(error);
    return {};
  }
  // The reader asks this process for every node: the main loop must run
  // while it reads.
  Reading reading;
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, onRead, &reading);
  if (!runMainLoopUntil([&] { return reading.done; }, std::chrono::seconds(120))) {
    g_subprocess_force_exit(process);
    runMainLoopUntil([&] { return reading.done; });
    ADD_FAILURE() << "the accessibility tree was not read in time";
  }
  g_object_unref(process);
  EXPECT_TRUE(reading.succeeded) << "accessible-controls failed " << reading.error;
  std::vector<AccessibleControl> controls;
  std::istringstream lines(reading.printed);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    AccessibleControl control;
    std::getline(fields, control.window, '\t');
    std::getline(fields, control.role, '\t');
    std::getline(fields, control.name, '\t');
    std::getline(fields, control.states, '\t');
    controls.push_back(std::move(control));
  }
  return controls;
}

}  // namespace

std::vector<AccessibleControl> accessibleControls() { return readTree(false); }

std::vector<AccessibleControl> accessibleNodes() { return readTree(true); }

bool isPlaceholderName(const std::string& name) {
  static const std::regex typeName("(gtkmm__)?(Gtk|Gdk|Vte|Gsk)[A-Z][A-Za-z0-9_]*|gtkmm__CustomObject_.*");
  return name.find_first_not_of(" \t") == std::string::npos || std::regex_match(name, typeName);
}

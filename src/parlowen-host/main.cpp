// parlowen-host: owns the sessions' pseudo-terminals so they outlive the app.
// Takes no arguments; the support folder comes from the environment. Exits 0
// when another host already serves the folder, after an idle exit and after
// `shutdown`; 1, with one line on standard error, when it cannot start.

#include "Host.h"
#include "base/Paths.h"
#include "wire/Launch.h"

#include <glibmm/init.h>
#include <glibmm/main.h>

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <string>

namespace {

void ignoreSignal(int) {}

// Caught by an empty handler rather than ignored, so the sessions' children
// start with these signals at their defaults.
void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

// Replays and bursts of output pass through buffers of up to a few MiB,
// allocated and freed over and over. By default glibc maps the larger ones
// afresh or trims its heap after freeing them, depending on what was freed
// before, so the same reconnect faulted in 3,000 pages in one run and 32,000
// (2 s of CPU) in the next. Fixed limits keep them in the heap; the host
// gives the memory back itself once its client's queue has drained.
void keepLargeBuffersInHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

// A daemon holds no folder of the app's: the disk the app was started from
// must stay free to unmount while sessions run. Every session is given its
// own folder, and the support folder is an absolute path by now.
void leaveWorkingFolder() {
  if (::chdir("/") != 0) {
    // The root folder is always there; should it refuse, the host still works.
  }
}

int startFailure(const std::string& description) {
  const std::string line = "parlowen-host: " + description + "\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
  return 1;
}

}  // namespace

int main() {
  setsid();
  installSignalHandlers();
  keepLargeBuffersInHeap();
  // Taken before leaving the working folder: the support folder may be
  // named relative to it.
  const std::string socketPath = Paths::socketPath();
  leaveWorkingFolder();
  Glib::init();
  auto loop = Glib::MainLoop::create();
  std::shared_ptr<Host> host;
  try {
    host = Host::create(socketPath, Launch::userShell(), "claude", std::chrono::seconds(30));
    host->onIdleExit = [loop] { loop->quit(); };
    host->start();
  } catch (HostError) {
    return 0;
  } catch (const std::exception& error) {
    return startFailure(error.what());
  }
  loop->run();
  return 0;
}

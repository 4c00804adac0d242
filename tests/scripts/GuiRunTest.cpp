// Test label: scripts
// tests/support/gui-run around a program that starts, through the run's
// session bus, what a GTK app's accessibility and settings start.
#include "TempDir.h"
#include "Waits.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path guiRun = fs::path(PARLOWEN_FIXTURES_DIR) / ".." / "support" / "gui-run";

// Asks the bus for the accessibility bus (whose launcher starts a bus of its
// own) and for dconf's service, then writes down their processes and where
// the buses listen; with "hold", also itself and the run's other processes
// (Xvfb, the bus, the watchdog), then runs on until it is ended.
const char* const program = R"(#!/bin/sh
set -e
out="$1"
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
  | sed -n "s/.*unix:path=\([^,']*\).*/\1/p" >"$out/a11y-socket"
gdbus call --session --dest ca.desrt.dconf --object-path /ca/desrt/dconf/Writer/user \
  --method org.freedesktop.DBus.Peer.Ping >/dev/null
pid_of() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" | sed -n 's/.* \([0-9]*\),)$/\1/p'
}
launcher=$(pid_of org.a11y.Bus)
{ echo "$launcher"; pid_of ca.desrt.dconf; echo; ps -o pid= --ppid "$launcher"; } >"$out/pids"
echo "$XDG_RUNTIME_DIR" >"$out/runtime"
echo "$DBUS_SESSION_BUS_ADDRESS" | sed -n "s/^unix:path=\([^,]*\).*/\1/p" >"$out/bus-socket"
if [ "$2" = hold ]; then
  { echo $$; ps -o pid= --ppid "$PPID"; } >"$out/run-pids.being-written"
  mv "$out/run-pids.being-written" "$out/run-pids"
  exec sleep 600
fi
)";

std::string firstLine(const fs::path& file) {
  std::string line = readFile(file);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::vector<pid_t> pidsIn(const fs::path& file) {
  std::istringstream text(readFile(file));
  std::vector<pid_t> pids;
  for (pid_t pid = 0; text >> pid;) pids.push_back(pid);
  return pids;
}

// What is left of a run: its processes still running, its files still there.
std::vector<std::string> leftOf(const std::vector<pid_t>& pids, const std::vector<fs::path>& files) {
  std::vector<std::string> left;
  for (pid_t pid : pids) {
    if (processExists(pid)) left.push_back(readFile("/proc/" + std::to_string(pid) + "/cmdline"));
  }
  for (const fs::path& file : files) {
    if (fs::exists(file)) left.push_back(file.string());
  }
  return left;
}

// Fault: after a run, the accessibility bus's launcher, its bus and dconf's
// service were still running, and a bus's socket stayed; killed outright,
// gui-run left its folder and nothing ended the bus's services.
TEST(GuiRun, WhatTheRunsBusStartedEndsWithTheRunAndItsFilesGo) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "gui-run killed with SIGKILL" : "the program ended");
    TempDir dir;
    writeFile(dir / "program", program);
    ::chmod((dir / "program").c_str(), 0755);
    std::vector<std::string> arguments{guiRun.string(), (dir / "program").string(), dir.path().string()};
    if (killed) arguments.push_back("hold");
    GPid run = 0;
    Glib::spawn_async(dir.path().string(), arguments, Glib::SpawnFlags::DO_NOT_REAP_CHILD, {}, &run);
    if (killed) {
      ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "run-pids"); })) << "the program did not start";
      ::kill(run, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    if (!killed) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    const std::vector<pid_t> services = pidsIn(dir / "pids");
    EXPECT_EQ(services.size(), 3u) << "the launcher, its bus and dconf's service";
    std::vector<pid_t> pids = services;
    for (pid_t pid : pidsIn(dir / "run-pids")) pids.push_back(pid);
    const std::string socket = firstLine(dir / "a11y-socket");
    const std::string busSocket = firstLine(dir / "bus-socket");
    const std::string runtime = firstLine(dir / "runtime");
    ASSERT_FALSE(socket.empty());
    ASSERT_FALSE(busSocket.empty()) << "the run's bus listens on a socket file";
    ASSERT_FALSE(runtime.empty());
    const std::vector<fs::path> files{socket, busSocket, fs::path(runtime).parent_path()};
    // Ended normally, gui-run returns once all is gone; killed, its
    // watchdog and the system end the rest after it.
    if (killed) waitUntil([&] { return leftOf(pids, files).empty(); });
    EXPECT_EQ(leftOf(pids, files), std::vector<std::string>{});
  }
}

}  // namespace

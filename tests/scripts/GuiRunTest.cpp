// Test label: scripts
// tests/support/gui-run around a program that starts, through the run's
// session bus, what a GTK app's accessibility and settings start.
#include "TempDir.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path guiRun = fs::path(PARLOWEN_FIXTURES_DIR) / ".." / "support" / "gui-run";

// Asks the bus for the accessibility bus (whose launcher starts a bus of its
// own) and for dconf's service, then writes down their processes and where
// the buses listen.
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
)";

// Running, or ended and not yet reaped.
bool running(pid_t pid) {
  std::istringstream stat(readFile("/proc/" + std::to_string(pid) + "/stat"));
  std::string number, name, state;
  return stat >> number >> name >> state && state != "Z";
}

// Fault: after a run, the accessibility bus's launcher, its bus and dconf's
// service were still running, and a bus's socket stayed.
TEST(GuiRun, WhatTheRunsBusStartedEndsWithTheRunAndItsFilesGo) {
  TempDir dir;
  writeFile(dir / "program", program);
  ::chmod((dir / "program").c_str(), 0755);
  std::string output;
  std::string errors;
  int status = 0;
  Glib::spawn_sync(dir.path().string(), {guiRun.string(), (dir / "program").string(), dir.path().string()}, {},
                   Glib::SpawnFlags::SEARCH_PATH, {}, &output, &errors, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << errors;

  std::istringstream pids(readFile(dir / "pids"));
  int count = 0;
  for (pid_t pid = 0; pids >> pid; ++count)
    EXPECT_FALSE(running(pid)) << readFile("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_EQ(count, 3) << "the launcher, its bus and dconf's service";
  std::string socket = readFile(dir / "a11y-socket");
  std::string busSocket = readFile(dir / "bus-socket");
  std::string runtime = readFile(dir / "runtime");
  for (std::string* line : {&socket, &busSocket, &runtime}) {
    if (!line->empty() && line->back() == '\n') line->pop_back();
  }
  ASSERT_FALSE(socket.empty());
  EXPECT_FALSE(fs::exists(socket)) << socket;
  ASSERT_FALSE(busSocket.empty()) << "the run's bus listens on a socket file";
  EXPECT_FALSE(fs::exists(busSocket)) << busSocket;
  ASSERT_FALSE(runtime.empty());
  EXPECT_FALSE(fs::exists(fs::path(runtime).parent_path())) << runtime;
}

}  // namespace

// The main of every test program. It gives the process the environment the
// tests' child processes share, once, while this is still the only thread;
// after that the environment stays as it is. And it fails a test that leaves
// a process running or a removed folder made again (LeftBehind.h), and
// removes the temporary folders of test processes killed before they could
// (TempDir.h).
//
// getenv does not lock: a setenv or unsetenv that grows or moves the
// environment while another thread (one of GLib's, GTK's, a store worker)
// reads it can crash that thread. So every test program also takes these
// calls over from the C library, and one made while a second thread runs
// ends the program at once, naming the variable; a single-threaded program
// (a test of how the environment is read) may still change it.

#include "LeftBehind.h"
#include "TempDir.h"
#include "TestEnvironment.h"

#include <gmock/gmock.h>

#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int runningThreads() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return 1;
  int count = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(tasks);
  return count;
}

void refuseWhileThreadsRun(const char* call, const char* name) {
  const int threads = runningThreads();
  if (threads <= 1) return;
  std::fprintf(stderr,
               "%s(%s) while %d threads run: give the variable to the child process's own environment, or set it in "
               "TestEnvironment before any thread starts\n",
               call, name != nullptr ? name : "", threads);
  std::abort();
}

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite) noexcept {
  refuseWhileThreadsRun("setenv", name);
  static const auto libc = next<int (*)(const char*, const char*, int)>("setenv");
  return libc(name, value, overwrite);
}

int unsetenv(const char* name) noexcept {
  refuseWhileThreadsRun("unsetenv", name);
  static const auto libc = next<int (*)(const char*)>("unsetenv");
  return libc(name);
}

int putenv(char* entry) noexcept {
  refuseWhileThreadsRun("putenv", entry);
  static const auto libc = next<int (*)(char*)>("putenv");
  return libc(entry);
}

int clearenv() noexcept {
  refuseWhileThreadsRun("clearenv", nullptr);
  static const auto libc = next<int (*)()>("clearenv");
  return libc();
}

}  // extern "C"

int main(int argc, char** argv) {
  TestEnvironment::apply();
  testing::InitGoogleMock(&argc, argv);
  LeftBehind::install();
  TempDir::removeLeftBehind();
  return RUN_ALL_TESTS();
}

// Takes over from the C library the calls that wait on a disk or a peer for
// as long as it takes them to answer: flushing a file to disk, renaming one,
// and connecting a blocking socket. Each is handed on unchanged; on the main
// thread, within a turn of its loop, StallDetector warns of it first, so a
// build that watches the loop (the app with its stall detector, the widget
// tests) finds every such call however fast the disk happens to be, not only
// the one that was slow once. Linked into those programs alone (see
// CMakeLists.txt): a program links it or not, nothing else changes.

#include "base/StallDetector.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

// A connect on a non-blocking socket returns at once; only one on a blocking
// socket waits for the peer (a full listen queue, a host that stopped).
bool blocks(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// GTK keeps its list of recently used files itself (a file chooser adds to
// it) and writes it from its own handler on the main thread: GTK's call, not
// ours, with no other thread to go to. Its write is the one let through.
bool gtkWritesItsRecentFiles() {
  void* frames[8];
  const int count = ::backtrace(frames, 8);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) != 0 && info.dli_sname != nullptr &&
        std::strcmp(info.dli_sname, "g_bookmark_file_to_file") == 0) {
      return true;
    }
  }
  return false;
}

void watch(const char* call) {
  // A program that does not watch its loop this run pays for no backtrace.
  if (StallDetector::installed() && !gtkWritesItsRecentFiles()) StallDetector::blockingCall(call);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  watch("fsync");
  static const auto libc = next<int (*)(int)>("fsync");
  return libc(fd);
}

int fdatasync(int fd) {
  watch("fdatasync");
  static const auto libc = next<int (*)(int)>("fdatasync");
  return libc(fd);
}

int syncfs(int fd) noexcept {
  watch("syncfs");
  static const auto libc = next<int (*)(int)>("syncfs");
  return libc(fd);
}

int rename(const char* from, const char* to) noexcept {
  watch("rename");
  static const auto libc = next<int (*)(const char*, const char*)>("rename");
  return libc(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  watch("renameat");
  static const auto libc = next<int (*)(int, const char*, int, const char*)>("renameat");
  return libc(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept {
  watch("renameat2");
  static const auto libc = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return libc(fromFolder, from, toFolder, to, flags);
}

int connect(int fd, const sockaddr* address, socklen_t length) {
  if (blocks(fd)) StallDetector::blockingCall("connect on a blocking socket");
  static const auto libc = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
  return libc(fd, address, length);
}

}  // extern "C"

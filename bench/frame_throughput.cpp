// Frames per second and bytes per second through one FrameConnection pair on
// a socketpair, both ends on the default main context of one thread (as the
// app and the host each run theirs), for payload sizes from a keystroke to a
// large terminal replay.
#include "wire/FrameConnection.h"

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

struct Result {
  double framesPerSecond;
  double mebibytesPerSecond;
};

Result measure(std::size_t payloadSize, std::size_t totalBytes) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  auto sender = FrameConnection::create(UniqueFd(fds[0]));
  auto receiver = FrameConnection::create(UniqueFd(fds[1]));
  std::size_t frames = std::max<std::size_t>(1, totalBytes / payloadSize);
  std::size_t received = 0;
  receiver->onFrame = [&](const Bytes&) { received += 1; };
  sender->start();
  receiver->start();

  const Bytes payload(payloadSize, 'x');
  auto context = Glib::MainContext::get_default();
  auto begin = std::chrono::steady_clock::now();
  // Send in batches, as a host forwards output chunks, so the outbox stays bounded.
  std::size_t sent = 0;
  while (received < frames) {
    while (sent < frames && sent - received < 64) {
      sender->send(payload);
      sent += 1;
    }
    context->iteration(true);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  sender->close();
  receiver->close();
  while (context->pending()) context->iteration(false);
  return {double(frames) / seconds, double(frames * payloadSize) / seconds / (1024.0 * 1024.0)};
}

}  // namespace

int main() {
  std::printf("%12s %14s %12s\n", "payload", "frames/s", "MiB/s");
  for (std::size_t size : {std::size_t(16), std::size_t(1024), std::size_t(64 * 1024), std::size_t(1024 * 1024),
                           FrameConnection::maxFrameLength}) {
    Result result = measure(size, 512 * 1024 * 1024 / (size < 1024 ? 64 : 1));
    std::printf("%12zu %14.0f %12.1f\n", size, result.framesPerSecond, result.mebibytesPerSecond);
  }
}

// Frame splitting: any byte stream, written in any chunking into a real
// socket, gives exactly the frames a plain walk over the length prefixes
// finds, in order; a length over the limit ends the connection there, and
// the peer's close ends it after the last whole frame. Input: see
// FuzzSupport::chunked.
#include "FuzzSupport.h"
#include "wire/FrameConnection.h"

#include <glibmm/init.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

namespace {

using FuzzSupport::check;

struct Expected {
  std::vector<Bytes> frames;
  bool oversized = false;
};

Expected splitPlainly(std::span<const std::uint8_t> stream) {
  Expected out;
  std::size_t at = 0;
  while (stream.size() - at >= 4) {
    std::uint32_t length = std::uint32_t(stream[at]) << 24 | std::uint32_t(stream[at + 1]) << 16 |
                           std::uint32_t(stream[at + 2]) << 8 | std::uint32_t(stream[at + 3]);
    if (length > FrameConnection::maxFrameLength) {
      out.oversized = true;
      break;
    }
    if (stream.size() - at - 4 < length) break;
    out.frames.emplace_back(stream.begin() + std::ptrdiff_t(at + 4), stream.begin() + std::ptrdiff_t(at + 4 + length));
    at += 4 + std::size_t(length);
  }
  return out;
}

void writeAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    check(n > 0, "writing to the socket");
    bytes = bytes.subspan(std::size_t(n));
  }
}

void runPending(const Glib::RefPtr<Glib::MainContext>& context) {
  while (context->iteration(false)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Glib::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Glib::RefPtr<Glib::MainContext> context = Glib::MainContext::create();
  FuzzSupport::Chunked input = FuzzSupport::chunked({data, size});
  Expected expected = splitPlainly(input.stream);

  int fds[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  UniqueFd writer(fds[1]);
  std::vector<Bytes> frames;
  int closes = 0;
  auto connection = FrameConnection::create(UniqueFd(fds[0]), context);
  connection->onFrame = [&](const Bytes& payload) {
    check(closes == 0, "a frame after the connection ended");
    frames.push_back(payload);
  };
  connection->onClose = [&] { ++closes; };
  connection->start();

  for (auto chunk : input.chunks) {
    if (closes > 0) break;
    writeAll(writer.get(), chunk);
    runPending(context);
  }
  writer.reset();
  for (int round = 0; round < 100 && closes == 0; ++round) context->iteration(true);

  check(closes == 1, "the connection ends exactly once");
  check(frames == expected.frames, "frames as the length prefixes give them");
  connection.reset();
  runPending(context);
  return 0;
}

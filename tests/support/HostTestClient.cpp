/*
 * Acts as a client of the host over its Unix socket, in frames of a four-byte big-endian length
 * followed by the payload. Sends go through sendBytes, which writes until every byte is out. Reads
 * go through fill, which gathers bytes into buffer_ until a whole frame is there, the deadline
 * passes or the host closes. next cuts one frame off the front of buffer_, decodes it and keeps it
 * in seen, so outputOf can rebuild a session's output from every message any wait has read. A
 * message read while waiting for another is not offered again; it is only kept in seen.
 */
#include "HostTestClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

HostTestClient::HostTestClient(const std::string& path) : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep room for the NUL that the zeroed address supplies, so a path exactly its
  // size is refused.
  if (path.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size());
  if (::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("cannot connect to " + path + ": " + std::strerror(errno));
  }
}

void HostTestClient::send(const ClientMessage& message) { sendFrame(Protocol::write(message)); }

namespace {

// Example: a 300-byte payload gets the prefix 00 00 01 2C.
Bytes framed(const Bytes& payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  Bytes frame = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                 static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

}  // namespace

void HostTestClient::sendFrame(const Bytes& payload) { sendBytes(framed(payload)); }

// All the frames go out in one buffer, so the host may receive them in a single read.
void HostTestClient::sendTogether(const std::vector<ClientMessage>& messages) {
  Bytes frames;
  for (const ClientMessage& message : messages) {
    const Bytes frame = framed(Protocol::write(message));
    frames.insert(frames.end(), frame.begin(), frame.end());
  }
  sendBytes(frames);
}

void HostTestClient::sendBytes(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a send to a closed host into an error return here, instead of a SIGPIPE
    // that would end the test process.
    const ssize_t n = ::send(socket_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot send to the host");
    done += static_cast<std::size_t>(n);
  }
}

bool HostTestClient::fill(std::size_t size, std::chrono::steady_clock::time_point deadline) {
  std::uint8_t chunk[65536];
  while (buffer_.size() < size && !closed_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{socket_.get(), POLLIN, 0};
    // Once the deadline has passed, the timeout is zero, so poll checks only once and then the
    // call returns false.
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t n = ::read(socket_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // A zero read means the host closed. Bytes already buffered still count, so the return says
    // whether enough arrived before the close.
    if (n <= 0) {
      closed_ = true;
      break;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
  }
  return buffer_.size() >= size;
}

std::optional<HostMessage> HostTestClient::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!fill(4, deadline)) return std::nullopt;
  const std::size_t length = (std::size_t{buffer_[0]} << 24) | (std::size_t{buffer_[1]} << 16) |
                             (std::size_t{buffer_[2]} << 8) | std::size_t{buffer_[3]};
  // The header stays in buffer_ until the whole frame is there, so a timeout here loses nothing
  // and the next call starts again from the same header.
  if (!fill(4 + length, deadline)) return std::nullopt;
  HostMessage message = Protocol::readHostMessage(std::span<const std::uint8_t>(buffer_.data() + 4, length));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
  seen.push_back(message);
  return message;
}

std::optional<HostMessage> HostTestClient::waitFor(const std::function<bool(const HostMessage&)>& match,
                                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto message = next(left);
    if (!message) return std::nullopt;
    if (match(*message)) return message;
  }
}

// done is checked once before any read, so a condition that is already true consumes no message;
// after that it is checked as each message arrives.
bool HostTestClient::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return done() || waitFor([&](const HostMessage&) { return done(); }, timeout).has_value();
}

// The output so far is gathered once, and each message after it only adds
// its own bytes and is searched where `text` could end in them: gathering
// and searching everything again for each message took minutes for a
// session printing megabytes in small messages under the sanitizers.
bool HostTestClient::waitForOutput(const Uuid& id, const std::string& text, std::chrono::milliseconds timeout) {
  std::string output = outputOf(id);
  if (output.find(text) != std::string::npos) return true;
  return waitFor(
             [&](const HostMessage& message) {
               const auto* piece = std::get_if<HostMessage::Output>(&message.value);
               if (!piece || piece->id != id) return false;
               // Example: with 10 bytes gathered and a 4-byte text, the search starts at 7, the
               // first start that reaches into the new bytes; earlier starts lie wholly in output
               // already searched.
               const std::size_t from = output.size() >= text.size() ? output.size() - text.size() + 1 : 0;
               output.append(piece->data.begin(), piece->data.end());
               return output.find(text, from) != std::string::npos;
             },
             timeout)
      .has_value();
}

bool HostTestClient::waitForClose(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each call to next reads a message, times out or sees the close; messages read here still go to
  // seen.
  while (!closed_ && std::chrono::steady_clock::now() < deadline) {
    if (!next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())) &&
        !closed_) {
      break;
    }
  }
  return closed_;
}

std::string HostTestClient::outputOf(const Uuid& id) const {
  std::string text;
  for (const HostMessage& message : seen) {
    if (const auto* output = std::get_if<HostMessage::Output>(&message.value); output && output->id == id) {
      text.append(output->data.begin(), output->data.end());
    }
  }
  return text;
}

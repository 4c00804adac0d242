#pragma once
// A blocking client of the session host for tests: one Unix socket speaking
// the host's frames (4-byte big-endian length, then a JSON message), as the
// app would, without any main loop.

#include "base/UniqueFd.h"
#include "wire/Protocol.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class HostTestClient {
 public:
  /// Connects to the socket at `path`; throws std::runtime_error when it cannot.
  explicit HostTestClient(const std::string& path);

  void send(const ClientMessage& message);
  /// Sends raw bytes as one frame.
  void sendFrame(const Bytes& payload);
  /// Sends the messages in one write, so the host reads them in one go, as
  /// it does an app's messages sent in the same turn.
  void sendTogether(const std::vector<ClientMessage>& messages);

  /// The next message, or none when the host closed the connection or
  /// nothing came within `timeout` (0: only what has arrived already).
  std::optional<HostMessage> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// Reads until `match` holds for a message and returns it; every message
  /// read (the match included) is also kept in `seen`. None on close or timeout.
  std::optional<HostMessage> waitFor(const std::function<bool(const HostMessage&)>& match,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// Reads until `done()` holds, checking it first; false on close or timeout.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// Reads until `text` appears in the output of session `id`.
  bool waitForOutput(const Uuid& id, const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  /// True once the host has closed the connection (waits up to `timeout`).
  bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool closed() const { return closed_; }

  /// Everything received so far, in order.
  std::vector<HostMessage> seen;
  /// The output received per session, concatenated.
  std::string outputOf(const Uuid& id) const;

  int fd() const { return socket_.get(); }

 private:
  void sendBytes(const Bytes& bytes);
  bool fill(std::size_t size, std::chrono::steady_clock::time_point deadline);

  UniqueFd socket_;
  Bytes buffer_;
  bool closed_ = false;
};

/// Matchers for waitFor.
template <class Case>
bool is(const HostMessage& message) {
  return std::holds_alternative<Case>(message.value);
}
template <class Case>
const Case& as(const HostMessage& message) {
  return std::get<Case>(message.value);
}
/// Matches the end of session `id`.
inline std::function<bool(const HostMessage&)> exitedOf(const Uuid& id) {
  return [id](const HostMessage& message) {
    return is<HostMessage::Exited>(message) && as<HostMessage::Exited>(message).id == id;
  };
}

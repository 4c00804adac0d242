#pragma once
// The wire between the app and the session host: every message of the
// protocol and its JSON form. Each message is the payload of one frame
// (FrameConnection). The app writes ClientMessage and reads HostMessage; the
// host does the reverse. Pure values and functions, usable on any thread.
//
// Bump protocolVersion whenever any message below changes.

#include "base/Bytes.h"
#include "base/Json.h"
#include "base/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

inline constexpr std::int64_t protocolVersion = 4;

/// The host's facts about one session.
struct HostSessionInfo {
  Uuid id;
  std::int32_t pid = 0;  // 0 before the process starts, after a failed start, once its exit is seen
  std::string cwd;
  bool running = false;
  std::optional<std::int32_t> exitCode;  // absent while running, after a close or a failed start

  bool operator==(const HostSessionInfo&) const = default;
};

/// App to host.
struct ClientMessage {
  /// The app's first message on every connection.
  struct Hello {
    std::int64_t protocolVersion = ::protocolVersion;
    bool operator==(const Hello&) const = default;
  };
  /// Start (or re-attach) a session: the agent with `args`, or a login shell when `terminal`.
  struct Create {
    Uuid id;
    std::string cwd;
    std::vector<std::string> args;
    std::vector<std::string> setup;
    bool terminal = false;
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    /// The desktop variables of the app that asks (Launch::desktopVariables
    /// it has), which the session takes in place of the host's own: a host
    /// may outlive the desktop session that started it. None from an app
    /// that sends none: the host's own then.
    std::optional<std::map<std::string, std::string>> desktop = std::nullopt;
    bool operator==(const Create&) const = default;
  };
  struct Input {
    Uuid id;
    Bytes data;
    bool operator==(const Input&) const = default;
  };
  struct Resize {
    Uuid id;
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    bool operator==(const Resize&) const = default;
  };
  struct Close {
    Uuid id;
    bool operator==(const Close&) const = default;
  };
  struct Shutdown {
    bool operator==(const Shutdown&) const = default;
  };

  using Value = std::variant<Hello, Create, Input, Resize, Close, Shutdown>;
  Value value;

  template <class Case>
  requires std::is_constructible_v<Value, Case> ClientMessage(Case message) : value(std::move(message)) {}

  bool operator==(const ClientMessage&) const = default;
};

/// Host to app.
struct HostMessage {
  /// Answer to the app's hello: every kept session, in creation order, ended ones included.
  struct Hello {
    std::int64_t protocolVersion = ::protocolVersion;
    std::vector<HostSessionInfo> sessions;
    bool operator==(const Hello&) const = default;
  };
  /// Answer to create; `info.running` is false when the start failed.
  struct Started {
    HostSessionInfo info;
    bool operator==(const Started&) const = default;
  };
  /// A session's retained output (mode preamble, then the latest output) and its size.
  struct Replay {
    Uuid id;
    Bytes data;
    std::optional<std::int64_t> cols;
    std::optional<std::int64_t> rows;
    bool operator==(const Replay&) const = default;
  };
  struct Output {
    Uuid id;
    Bytes data;
    bool operator==(const Output&) const = default;
  };
  /// The process ended (with its status when known), or the session was closed or failed to start.
  struct Exited {
    Uuid id;
    std::optional<std::int32_t> exitCode;
    bool operator==(const Exited&) const = default;
  };
  struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
  };

  using Value = std::variant<Hello, Started, Replay, Output, Exited, Error>;
  Value value;

  template <class Case>
  requires std::is_constructible_v<Value, Case> HostMessage(Case message) : value(std::move(message)) {}

  bool operator==(const HostMessage&) const = default;
};

namespace Protocol {

/// The only text the host ever sends in an `error` message.
inline constexpr const char* unreadableMessage = "Unreadable message";

/// The JSON text of a message: the payload of one frame.
Bytes write(const ClientMessage& message);
Bytes write(const HostMessage& message);
/// The same text as write() of an `output` message, from bytes that need
/// not be copied into one first.
Bytes writeOutput(const Uuid& id, std::span<const std::uint8_t> data);

/// Reads one frame's payload; throws Json::ReadError and never yields part of a message.
ClientMessage readClientMessage(std::span<const std::uint8_t> payload);
HostMessage readHostMessage(std::span<const std::uint8_t> payload);

/// readHostMessage without its shortcut for `output` and `replay` in the shape
/// the host writes them: every payload through the JSON tree. The two agree
/// on every payload (the same message, or both throw).
HostMessage readHostMessageFromTree(std::span<const std::uint8_t> payload);
/// readClientMessage without its shortcut for `input` in the shape write()
/// gives it, in the same way.
ClientMessage readClientMessageFromTree(std::span<const std::uint8_t> payload);

}  // namespace Protocol

template <>
struct Json::Codec<HostSessionInfo> {
  static HostSessionInfo read(const Value& value);
  static Value write(const HostSessionInfo& info);
};

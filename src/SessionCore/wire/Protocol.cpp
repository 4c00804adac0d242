#include "wire/Protocol.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace {

using Json::ObjectReader;
using Json::ObjectWriter;
using Json::Value;

const std::initializer_list<std::string_view> clientCases = {"hello", "create", "input", "resize", "close", "shutdown"};
const std::initializer_list<std::string_view> hostCases = {"hello", "started", "replay", "output", "exited", "error"};

Bytes toPayload(const Value& value) { return toBytes(Json::write(value)); }

Value parsePayload(std::span<const std::uint8_t> payload) {
  return Json::parse(std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
}

// Client messages.

Value payloadOf(const ClientMessage::Hello& m) {
  return ObjectWriter().set("protocolVersion", m.protocolVersion).take();
}
Value payloadOf(const ClientMessage::Create& m) {
  return ObjectWriter()
      .set("id", m.id)
      .set("cwd", m.cwd)
      .set("args", m.args)
      .set("setup", m.setup)
      .set("terminal", m.terminal)
      .set("cols", m.cols)
      .set("rows", m.rows)
      .set("desktop", m.desktop)
      .take();
}
Value payloadOf(const ClientMessage::Input& m) { return ObjectWriter().set("id", m.id).set("data", m.data).take(); }
Value payloadOf(const ClientMessage::Resize& m) {
  return ObjectWriter().set("id", m.id).set("cols", m.cols).set("rows", m.rows).take();
}
Value payloadOf(const ClientMessage::Close& m) { return ObjectWriter().set("id", m.id).take(); }
Value payloadOf(const ClientMessage::Shutdown&) { return Value::object(); }

const char* caseName(const ClientMessage::Value& value) {
  static constexpr const char* names[] = {"hello", "create", "input", "resize", "close", "shutdown"};
  return names[value.index()];
}

ClientMessage readClientCase(const Json::Case& c) {
  ObjectReader in(c.payload);
  if (c.name == "hello") return ClientMessage::Hello{in.required<std::int64_t>("protocolVersion")};
  if (c.name == "create")
    return ClientMessage::Create{in.required<Uuid>("id"),
                                 in.required<std::string>("cwd"),
                                 in.required<std::vector<std::string>>("args"),
                                 in.required<std::vector<std::string>>("setup"),
                                 in.required<bool>("terminal"),
                                 in.required<std::int64_t>("cols"),
                                 in.required<std::int64_t>("rows"),
                                 in.optional<std::map<std::string, std::string>>("desktop")};
  if (c.name == "input") return ClientMessage::Input{in.required<Uuid>("id"), in.required<Bytes>("data")};
  if (c.name == "resize")
    return ClientMessage::Resize{in.required<Uuid>("id"), in.required<std::int64_t>("cols"),
                                 in.required<std::int64_t>("rows")};
  if (c.name == "close") return ClientMessage::Close{in.required<Uuid>("id")};
  return ClientMessage::Shutdown{};
}

// Host messages.

Value payloadOf(const HostMessage::Hello& m) {
  return ObjectWriter().set("protocolVersion", m.protocolVersion).set("sessions", m.sessions).take();
}
Value payloadOf(const HostMessage::Started& m) { return ObjectWriter().set("_0", m.info).take(); }
Value payloadOf(const HostMessage::Replay& m) {
  return ObjectWriter().set("id", m.id).set("data", m.data).set("cols", m.cols).set("rows", m.rows).take();
}
Value payloadOf(const HostMessage::Output& m) { return ObjectWriter().set("id", m.id).set("data", m.data).take(); }
Value payloadOf(const HostMessage::Exited& m) {
  return ObjectWriter().set("id", m.id).set("exitCode", m.exitCode).take();
}
Value payloadOf(const HostMessage::Error& m) { return ObjectWriter().set("_0", m.text).take(); }

const char* caseName(const HostMessage::Value& value) {
  static constexpr const char* names[] = {"hello", "started", "replay", "output", "exited", "error"};
  return names[value.index()];
}

HostMessage readHostCase(const Json::Case& c) {
  ObjectReader in(c.payload);
  if (c.name == "hello")
    return HostMessage::Hello{in.required<std::int64_t>("protocolVersion"),
                              in.required<std::vector<HostSessionInfo>>("sessions")};
  if (c.name == "started") return HostMessage::Started{in.required<HostSessionInfo>("_0")};
  if (c.name == "replay")
    return HostMessage::Replay{in.required<Uuid>("id"), in.required<Bytes>("data"), in.optional<std::int64_t>("cols"),
                               in.optional<std::int64_t>("rows")};
  if (c.name == "output") return HostMessage::Output{in.required<Uuid>("id"), in.required<Bytes>("data")};
  if (c.name == "exited") return HostMessage::Exited{in.required<Uuid>("id"), in.optional<std::int32_t>("exitCode")};
  return HostMessage::Error{in.required<std::string>("_0")};
}

// `output` and `replay` carry nearly all the bytes on the wire, and `input`
// is what a client sends most: one for every keystroke. Their text is
// assembled directly, base64 straight into place, and read back from exactly
// that shape, instead of going through a JSON tree of a multi-megabyte string.
// Keys stand in sorted order, as the general writer puts them, so both paths
// give the same text. Any other shape (another key order, blanks, other
// escapes, bad base64) goes to the general reader, which decides.

// The base64 in `output` and `replay` holds "/" escaped as "\/", about one
// character in 64 of random bytes and rarely in plain text. Both directions
// copy the runs between escapes, found with memchr, so text without a slash
// costs one scan and one copy.
namespace Slashes {

// Appends `text` to `out` with each "/" written "\/".
void escapeInto(std::string_view text, Bytes& out) {
  const auto append = [&out](std::string_view run) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(run.data());
    out.insert(out.end(), bytes, bytes + run.size());
  };
  for (std::size_t slash; (slash = text.find('/')) != std::string_view::npos; text.remove_prefix(slash + 1)) {
    append(text.substr(0, slash));
    append("\\/");
  }
  append(text);
}

// Undoes escapeInto() run by run into `decoder`. Fails on any other escape,
// including a backslash at the very end.
bool unescapeInto(std::string_view text, Base64::Decoder& decoder) {
  for (std::size_t backslash; (backslash = text.find('\\')) != std::string_view::npos;
       text.remove_prefix(backslash + 1)) {
    if (backslash + 1 == text.size() || text[backslash + 1] != '/') return false;
    // The "/" after it starts the next run.
    if (!decoder.append(text.substr(0, backslash))) return false;
  }
  return decoder.append(text);
}

}  // namespace Slashes

class ShapeWriter {
 public:
  // Room for a message around `data`: its base64, the usual share of
  // escaped "/" (one in 64 characters) and the rest of the message.
  explicit ShapeWriter(std::span<const std::uint8_t> data) {
    size_t base64 = (data.size() + 2) / 3 * 4;
    out_.reserve(base64 + base64 / 32 + 176);
  }
  void text(std::string_view piece) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
    out_.insert(out_.end(), bytes, bytes + piece.size());
  }
  void integer(std::int64_t n) { text(std::to_string(n)); }
  void uuid(const Uuid& id) { text(id.upper()); }
  // Base64 with each "/" written "\/", escaped piece by piece as the
  // encoder hands the pieces over, while each is still in the cache.
  void data(std::span<const std::uint8_t> bytes) {
    Base64::encodeInPieces(bytes, [this](std::string_view piece) { Slashes::escapeInto(piece, out_); });
  }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// `output` and `input`: {"<case>":{"data":"<base64>","id":"<UUID>"}}.
Bytes writeDataShape(std::string_view caseName, const Uuid& id, std::span<const std::uint8_t> data) {
  ShapeWriter out(data);
  out.text("{\"");
  out.text(caseName);
  out.text("\":{\"data\":\"");
  out.data(data);
  out.text("\",\"id\":\"");
  out.uuid(id);
  out.text("\"}}");
  return out.take();
}

Bytes writeReplay(const HostMessage::Replay& m) {
  ShapeWriter out(m.data);
  out.text("{\"replay\":{");
  if (m.cols) {
    out.text("\"cols\":");
    out.integer(*m.cols);
    out.text(",");
  }
  out.text("\"data\":\"");
  out.data(m.data);
  out.text("\",\"id\":\"");
  out.uuid(m.id);
  out.text("\"");
  if (m.rows) {
    out.text(",\"rows\":");
    out.integer(*m.rows);
  }
  out.text("}}");
  return out.take();
}

// Walks a text of the written shape; every step fails (nullopt or false) on
// the first difference.
class ShapeReader {
 public:
  explicit ShapeReader(std::string_view text) : rest_(text) {}

  bool text(std::string_view piece) {
    if (!rest_.starts_with(piece)) return false;
    rest_.remove_prefix(piece.size());
    return true;
  }
  bool atEnd() const { return rest_.empty(); }

  // A plain JSON integer: -?(0|[1-9][0-9]*), within 64 bits.
  std::optional<std::int64_t> integer() {
    size_t length = rest_.starts_with('-') ? 1 : 0;
    while (length < rest_.size() && rest_[length] >= '0' && rest_[length] <= '9') ++length;
    std::string_view digits = rest_.substr(rest_.starts_with('-') ? 1 : 0, length - (rest_.starts_with('-') ? 1 : 0));
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0') || digits.size() > 19) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(rest_.data(), rest_.data() + length, value);
    if (error != std::errc() || end != rest_.data() + length) return std::nullopt;
    rest_.remove_prefix(length);
    return value;
  }

  std::optional<Uuid> uuid() {
    constexpr size_t length = 36;
    if (rest_.size() < length) return std::nullopt;
    auto id = Uuid::parse(rest_.substr(0, length));
    if (id) rest_.remove_prefix(length);
    return id;
  }

  // Base64 up to the closing quote (left in place), "\/" the only escape.
  std::optional<Bytes> data() {
    const size_t end = rest_.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view text = rest_.substr(0, end);
    std::optional<Bytes> bytes;
    if (text.find('\\') == std::string_view::npos) {
      bytes = Base64::decode(text);
    } else {
      Base64::Decoder decoder(text.size());
      if (Slashes::unescapeInto(text, decoder)) bytes = decoder.finish();
    }
    if (bytes) rest_.remove_prefix(end);
    return bytes;
  }

 private:
  std::string_view rest_;
};

struct DataShape {
  Uuid id;
  Bytes data;
};

// The other side of writeDataShape: nothing when `text` is not in its shape
// for `caseName`.
std::optional<DataShape> readDataAsWritten(std::string_view caseName, std::string_view text) {
  ShapeReader in(text);
  if (!in.text("{\"") || !in.text(caseName) || !in.text("\":{\"data\":\"")) return std::nullopt;
  auto data = in.data();
  if (!data || !in.text("\",\"id\":\"")) return std::nullopt;
  auto id = in.uuid();
  if (!id || !in.text("\"}}") || !in.atEnd()) return std::nullopt;
  return DataShape{*id, std::move(*data)};
}

std::optional<HostMessage> readReplayAsWritten(std::string_view text) {
  ShapeReader in(text);
  if (!in.text("{\"replay\":{")) return std::nullopt;
  HostMessage::Replay replay;
  if (in.text("\"cols\":")) {
    replay.cols = in.integer();
    if (!replay.cols || !in.text(",")) return std::nullopt;
  }
  if (!in.text("\"data\":\"")) return std::nullopt;
  auto data = in.data();
  if (!data || !in.text("\",\"id\":\"")) return std::nullopt;
  auto id = in.uuid();
  if (!id || !in.text("\"")) return std::nullopt;
  if (in.text(",\"rows\":")) {
    replay.rows = in.integer();
    if (!replay.rows) return std::nullopt;
  }
  if (!in.text("}}") || !in.atEnd()) return std::nullopt;
  replay.id = *id;
  replay.data = std::move(*data);
  return replay;
}

std::optional<HostMessage> readAsWritten(std::string_view text) {
  if (auto output = readDataAsWritten("output", text)) return HostMessage::Output{output->id, std::move(output->data)};
  if (text.starts_with("{\"replay\"")) return readReplayAsWritten(text);
  return std::nullopt;
}

}  // namespace

namespace Protocol {

Bytes write(const ClientMessage& message) {
  if (auto input = std::get_if<ClientMessage::Input>(&message.value))
    return writeDataShape("input", input->id, input->data);
  return std::visit([&](const auto& m) { return toPayload(Json::writeCase(caseName(message.value), payloadOf(m))); },
                    message.value);
}

Bytes write(const HostMessage& message) {
  if (auto output = std::get_if<HostMessage::Output>(&message.value))
    return writeDataShape("output", output->id, output->data);
  if (auto replay = std::get_if<HostMessage::Replay>(&message.value)) return writeReplay(*replay);
  return std::visit([&](const auto& m) { return toPayload(Json::writeCase(caseName(message.value), payloadOf(m))); },
                    message.value);
}

Bytes writeOutput(const Uuid& id, std::span<const std::uint8_t> data) { return writeDataShape("output", id, data); }

ClientMessage readClientMessage(std::span<const std::uint8_t> payload) {
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  // A keystroke or a paste: the one message a client sends often.
  if (auto input = readDataAsWritten("input", text)) return ClientMessage::Input{input->id, std::move(input->data)};
  return readClientMessageFromTree(payload);
}

ClientMessage readClientMessageFromTree(std::span<const std::uint8_t> payload) {
  Value value = parsePayload(payload);
  return readClientCase(Json::readCase(value, clientCases));
}

HostMessage readHostMessage(std::span<const std::uint8_t> payload) {
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  if (auto message = readAsWritten(text)) return std::move(*message);
  return readHostMessageFromTree(payload);
}

HostMessage readHostMessageFromTree(std::span<const std::uint8_t> payload) {
  Value value = parsePayload(payload);
  return readHostCase(Json::readCase(value, hostCases));
}

}  // namespace Protocol

HostSessionInfo Json::Codec<HostSessionInfo>::read(const Value& value) {
  ObjectReader in(value);
  return {in.required<Uuid>("id"), in.required<std::int32_t>("pid"), in.required<std::string>("cwd"),
          in.required<bool>("running"), in.optional<std::int32_t>("exitCode")};
}

Json::Value Json::Codec<HostSessionInfo>::write(const HostSessionInfo& info) {
  return ObjectWriter()
      .set("id", info.id)
      .set("pid", info.pid)
      .set("cwd", info.cwd)
      .set("running", info.running)
      .set("exitCode", info.exitCode)
      .take();
}

/*
 * Encodes and decodes client and host messages as JSON. Each message is a variant, written as an
 * object with one key: the case name, whose value is the payload object built by payloadOf.
 * Messages are read back through Json::readCase with the case list and a per-case reader. Host
 * output, the bulk of the traffic, takes a hand-built path in both directions that writes and
 * recognises exactly one byte layout. Any text the fast reader does not recognise goes to the
 * general parser.
 */
#include "Protocol.h"

namespace {

using Json::ObjectReader;
using Json::ObjectWriter;
using Json::Value;

// These lists are passed to Json::readCase. The per-case readers below map any name they have not
// matched to their last case, Shutdown or Error.
const std::initializer_list<std::string_view> clientCases = {"hello", "create", "input",
                                                                  "resize", "close", "shutdown"};
const std::initializer_list<std::string_view> hostCases = {"hello", "started", "replay",
                                                               "output", "exited", "error"};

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
      .set("id", m.id).set("cwd", m.cwd).set("args", m.args).set("setup", m.setup)
      .set("terminal", m.terminal).set("cols", m.cols).set("rows", m.rows)
      .take();
}
Value payloadOf(const ClientMessage::Input& m) { return ObjectWriter().set("id", m.id).set("data", m.data).take(); }
Value payloadOf(const ClientMessage::Resize& m) {
  return ObjectWriter().set("id", m.id).set("cols", m.cols).set("rows", m.rows).take();
}
Value payloadOf(const ClientMessage::Close& m) { return ObjectWriter().set("id", m.id).take(); }
Value payloadOf(const ClientMessage::Shutdown&) { return Value::object(); }

// The array is indexed by the variant's alternative index, so its order must follow
// ClientMessage::Value's alternatives. With that order, index 2 writes "input".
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
                                 in.required<std::int64_t>("rows")};
  if (c.name == "input") return ClientMessage::Input{in.required<Uuid>("id"), in.required<Bytes>("data")};
  if (c.name == "resize")
    return ClientMessage::Resize{in.required<Uuid>("id"), in.required<std::int64_t>("cols"),
                                 in.required<std::int64_t>("rows")};
  if (c.name == "close") return ClientMessage::Close{in.required<Uuid>("id")};
  // Any name other than the five checked above becomes Shutdown, and its payload is not read.
  return ClientMessage::Shutdown{};
}

// Host messages.

Value payloadOf(const HostMessage::Hello& m) {
  return ObjectWriter().set("protocolVersion", m.protocolVersion).set("sessions", m.sessions).take();
}
// Started and Error carry one unnamed value, written under the key "_0".
Value payloadOf(const HostMessage::Started& m) { return ObjectWriter().set("_0", m.info).take(); }
Value payloadOf(const HostMessage::Replay& m) {
  return ObjectWriter().set("id", m.id).set("data", m.data).set("cols", m.cols).set("rows", m.rows).take();
}
Value payloadOf(const HostMessage::Output& m) { return ObjectWriter().set("id", m.id).set("data", m.data).take(); }
Value payloadOf(const HostMessage::Exited& m) {
  return ObjectWriter().set("id", m.id).set("exitCode", m.exitCode).take();
}
Value payloadOf(const HostMessage::Error& m) { return ObjectWriter().set("_0", m.text).take(); }

// As with the client names, this array must list the host cases in HostMessage::Value's
// alternative order.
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
  // Replay's cols and rows are optional, as is Exited's exit code. A missing field reads as
  // absent.
  if (c.name == "replay")
    return HostMessage::Replay{in.required<Uuid>("id"), in.required<Bytes>("data"),
                               in.optional<std::int64_t>("cols"), in.optional<std::int64_t>("rows")};
  if (c.name == "output") return HostMessage::Output{in.required<Uuid>("id"), in.required<Bytes>("data")};
  if (c.name == "exited")
    return HostMessage::Exited{in.required<Uuid>("id"), in.optional<std::int32_t>("exitCode")};
  return HostMessage::Error{in.required<std::string>("_0")};
}

// Output is the message the host sends most, with the most bytes: its text is
// assembled directly, base64 straight into place, instead of going through a
// JSON tree and two more passes over the data. Same text as the general path.
Bytes writeOutput(const HostMessage::Output& m) {
  static constexpr std::string_view head = "{\"output\":{\"data\":\"";
  static constexpr std::string_view middle = "\",\"id\":\"";
  static constexpr std::string_view tail = "\"}}";
  std::string data = Base64::encode(m.data);
  // The id is written in upper case.
  std::string id = m.id.upper();
  // Base64 may contain '/', which this writer escapes as "\/". Each slash therefore adds one byte,
  // and the slashes are counted first so the buffer is sized exactly. For example, data "ab/c"
  // takes 5 bytes in the output.
  size_t slashes = 0;
  for (char c : data) slashes += c == '/';
  // The buffer is sized once, and the put calls fill it to its last byte without reallocating.
  Bytes out(head.size() + data.size() + slashes + middle.size() + id.size() + tail.size());
  auto* at = reinterpret_cast<char*>(out.data());
  auto put = [&](std::string_view piece) { at = std::copy(piece.begin(), piece.end(), at); };
  put(head);
  for (char c : data) {
    if (c == '/') *at++ = '\\';
    *at++ = c;
  }
  put(middle);
  put(id);
  put(tail);
  return out;
}

// Reads an `output` message in exactly the shape writeOutput gives it, straight
// from the text: a client spends most of its time here while a session prints,
// and a JSON tree of a multi-megabyte string is the slow part. Anything else
// (another key order, blanks, other escapes, bad base64) goes to the general
// reader, which decides.
std::optional<HostMessage> readOutputAsWritten(std::string_view text) {
  static constexpr std::string_view head = "{\"output\":{\"data\":\"";
  static constexpr std::string_view middle = "\",\"id\":\"";
  static constexpr std::string_view tail = "\"}}";
  // A UUID in text form is 36 characters. It sits right before the tail, so its start is found by
  // counting back from the end.
  constexpr size_t idLength = 36;
  if (!text.starts_with(head) || !text.ends_with(tail)) return std::nullopt;
  // This is the shortest text accepted: empty data, with head, middle, id and tail back to back.
  if (text.size() < head.size() + middle.size() + idLength + tail.size()) return std::nullopt;
  const size_t idStart = text.size() - tail.size() - idLength;
  // Checks that the separator ends exactly where the id begins. The escaped data then spans from
  // the end of head up to the separator.
  if (text.substr(idStart - middle.size(), middle.size()) != middle) return std::nullopt;
  auto id = Uuid::parse(text.substr(idStart, idLength));
  if (!id) return std::nullopt;
  std::string_view escaped = text.substr(head.size(), idStart - middle.size() - head.size());
  std::string base64;
  base64.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    // An unescaped quote means the data string ended earlier, so the text has some other shape.
    if (escaped[i] == '"') return std::nullopt;
    if (escaped[i] == '\\') {
      // Only "\/" is accepted. A trailing backslash or any other escape hands the text to the
      // general reader.
      if (i + 1 == escaped.size() || escaped[i + 1] != '/') return std::nullopt;
      ++i;
    }
    base64 += escaped[i];
  }
  // Bad base64 also gives nothing here rather than an error, leaving the verdict to the general
  // path.
  auto data = Base64::decode(base64);
  if (!data) return std::nullopt;
  return HostMessage::Output{*id, std::move(*data)};
}

}  // namespace

namespace Protocol {

Bytes write(const ClientMessage& message) {
  return std::visit([&](const auto& m) { return toPayload(Json::writeCase(caseName(message.value), payloadOf(m))); },
                    message.value);
}

Bytes write(const HostMessage& message) {
  // Output is written by hand. Every other case goes through the JSON tree.
  if (auto output = std::get_if<HostMessage::Output>(&message.value)) return writeOutput(*output);
  return std::visit([&](const auto& m) { return toPayload(Json::writeCase(caseName(message.value), payloadOf(m))); },
                    message.value);
}

ClientMessage readClientMessage(std::span<const std::uint8_t> payload) {
  Value value = parsePayload(payload);
  return readClientCase(Json::readCase(value, clientCases));
}

HostMessage readHostMessage(std::span<const std::uint8_t> payload) {
  std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  // The fast reader returns nothing instead of throwing. On a miss, the full parse runs on the
  // same payload as if the fast reader had not been tried.
  if (auto output = readOutputAsWritten(text)) return std::move(*output);
  Value value = parsePayload(payload);
  return readHostCase(Json::readCase(value, hostCases));
}

}  // namespace Protocol

// Every session field is required except exitCode, which stays absent for a session that has not
// exited or that lacks it.
HostSessionInfo Json::Codec<HostSessionInfo>::read(const Value& value) {
  ObjectReader in(value);
  return {in.required<Uuid>("id"), in.required<std::int32_t>("pid"), in.required<std::string>("cwd"),
          in.required<bool>("running"), in.optional<std::int32_t>("exitCode")};
}

Json::Value Json::Codec<HostSessionInfo>::write(const HostSessionInfo& info) {
  return ObjectWriter()
      .set("id", info.id).set("pid", info.pid).set("cwd", info.cwd)
      .set("running", info.running).set("exitCode", info.exitCode)
      .take();
}

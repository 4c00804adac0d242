// Test label: wire
#include "wire/Protocol.h"

#include "Base64Reference.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace {

// Parsed from uppercase text. Written messages show the id in this uppercase form.
const Uuid sessionId = *Uuid::parse("C0FFEE00-1234-4ABC-8DEF-000000000001");
// Eight arbitrary bytes used as the data payload in many rows.
const Bytes escape = {0x1B, 0x5B, 0x3F, 0x31, 0x30, 0x34, 0x39, 0x68};

// asText views the bytes as text; the copy lets gtest compare and print it.
std::string text(const Bytes& bytes) { return std::string(asText(bytes)); }
ClientMessage readClient(std::string_view json) { return Protocol::readClientMessage(toBytes(json)); }
HostMessage readHost(std::string_view json) { return Protocol::readHostMessage(toBytes(json)); }

// Keys are written in sorted order, which the protocol leaves free.
TEST(Protocol, ClientMessagesHaveTheirGoldenTextAndReadBack) {
  // Each row pairs a message with its exact text: sorted keys, "/" written as "\/", data as
  // base64, and the id in uppercase.
  struct Row {
    ClientMessage message;
    const char* json;
  };
  // Create's fields follow the order id, cwd, args, setup, terminal, cols, rows.
  const Row rows[] = {
      {ClientMessage::Hello{4}, R"({"hello":{"protocolVersion":4}})"},
      {ClientMessage::Create{
           sessionId, "/Users/u/src/app", {"--session-id", "c0ffee00-1234-4abc-8def-000000000001"}, {}, false, 120, 40},
       R"({"create":{"args":["--session-id","c0ffee00-1234-4abc-8def-000000000001"],"cols":120,"cwd":"\/Users\/u\/src\/app","id":"C0FFEE00-1234-4ABC-8DEF-000000000001","rows":40,"setup":[],"terminal":false}})"},
      {ClientMessage::Create{sessionId, "/tmp", {}, {"pw_worktree", "app", "fix/x", "/src/app"}, true, 80, 24},
       R"({"create":{"args":[],"cols":80,"cwd":"\/tmp","id":"C0FFEE00-1234-4ABC-8DEF-000000000001","rows":24,"setup":["pw_worktree","app","fix\/x","\/src\/app"],"terminal":true}})"},
      {ClientMessage::Input{sessionId, escape},
       R"({"input":{"data":"G1s\/MTA0OWg=","id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {ClientMessage::Input{sessionId, {}}, R"({"input":{"data":"","id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {ClientMessage::Resize{sessionId, 100, 30},
       R"({"resize":{"cols":100,"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","rows":30}})"},
      {ClientMessage::Close{sessionId}, R"({"close":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {ClientMessage::Shutdown{}, R"({"shutdown":{}})"},
  };
  // Writing must match the text byte for byte, and reading that text must give back an equal
  // message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(text(Protocol::write(row.message)), row.json);
    EXPECT_EQ(readClient(row.json), row.message);
  }
}

TEST(Protocol, HostMessagesHaveTheirGoldenTextAndReadBack) {
  // An info whose exit code is unset has no "exitCode" key. A set code, even -1, is written.
  HostSessionInfo running{sessionId, 4711, "/Users/u/src/app", true, std::nullopt};
  HostSessionInfo ended{sessionId, 0, "/tmp", false, -1};
  struct Row {
    HostMessage message;
    const char* json;
  };
  // Started and Error wrap their single value under the key "_0". Replay omits cols and rows when
  // they are unset.
  const Row rows[] = {
      {HostMessage::Hello{4, {}}, R"({"hello":{"protocolVersion":4,"sessions":[]}})"},
      {HostMessage::Hello{4, {running, ended}},
       R"({"hello":{"protocolVersion":4,"sessions":[{"cwd":"\/Users\/u\/src\/app","id":"C0FFEE00-1234-4ABC-8DEF-000000000001","pid":4711,"running":true},{"cwd":"\/tmp","exitCode":-1,"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","pid":0,"running":false}]}})"},
      {HostMessage::Started{running},
       R"({"started":{"_0":{"cwd":"\/Users\/u\/src\/app","id":"C0FFEE00-1234-4ABC-8DEF-000000000001","pid":4711,"running":true}}})"},
      {HostMessage::Replay{sessionId, escape, 120, 40},
       R"({"replay":{"cols":120,"data":"G1s\/MTA0OWg=","id":"C0FFEE00-1234-4ABC-8DEF-000000000001","rows":40}})"},
      {HostMessage::Replay{sessionId, {}, std::nullopt, std::nullopt},
       R"({"replay":{"data":"","id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {HostMessage::Output{sessionId, escape},
       R"({"output":{"data":"G1s\/MTA0OWg=","id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {HostMessage::Output{sessionId, {}}, R"({"output":{"data":"","id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {HostMessage::Exited{sessionId, std::nullopt}, R"({"exited":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {HostMessage::Exited{sessionId, 2}, R"({"exited":{"exitCode":2,"id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})"},
      {HostMessage::Error{"Unreadable message"}, R"({"error":{"_0":"Unreadable message"}})"},
  };
  // Write and read are checked against the same golden text, as for client messages.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(text(Protocol::write(row.message)), row.json);
    EXPECT_EQ(readHost(row.json), row.message);
  }
}

TEST(Protocol, ReadersAcceptAnyLayoutKeyOrderAndEscapes) {
  // Spaces around tokens and a lowercase id are accepted. The id still compares equal to the
  // uppercase one.
  EXPECT_EQ(readClient(" { \"close\" : { \"id\" : \"c0ffee00-1234-4abc-8def-000000000001\" } } "),
            ClientMessage(ClientMessage::Close{sessionId}));
  EXPECT_EQ(readHost(R"({"output":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","data":"G1s/MTA0OWg\u003d"}})"),
            HostMessage(HostMessage::Output{sessionId, escape}));
  // An unknown top-level key beside the one case is ignored, and extra keys inside Shutdown are
  // ignored too.
  EXPECT_EQ(readClient(R"({"hello":{"protocolVersion":4},"extra":1})"), ClientMessage(ClientMessage::Hello{4}));
  EXPECT_EQ(readClient(R"({"shutdown":{"x":1}})"), ClientMessage(ClientMessage::Shutdown{}));
  // The host's hello read as the app's: the extra "sessions" key is ignored.
  EXPECT_EQ(readClient(R"({"hello":{"protocolVersion":4,"sessions":[]}})"), ClientMessage(ClientMessage::Hello{4}));
  // An explicit null exit code reads as unset, just like a missing key.
  EXPECT_EQ(readHost(R"({"exited":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","exitCode":null}})"),
            HostMessage(HostMessage::Exited{sessionId, std::nullopt}));
  auto started =
      readHost(R"({"started":{"_0":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","pid":-1,"cwd":"","running":false}}})");
  // A negative pid and an empty cwd are accepted as they are.
  EXPECT_EQ(std::get<HostMessage::Started>(started.value).info.pid, -1);
}

// Each text must throw ReadError rather than return part of a message.
TEST(Protocol, MalformedMessagesFailWhole) {
  // The client rows fail for these reasons: Shutdown not an object, Create without "setup", a
  // terminal that is not a bool, a fractional resize, unpadded base64, a bad or null id, an array
  // at the top, and text that is not JSON or empty.
  const char* client[] = {
      R"({"shutdown":null})",
      R"({"shutdown":true})",
      R"({"shutdown":[]})",
      R"({"create":{}})",
      R"({"create":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","cwd":"\/","args":[],"terminal":false,"cols":1,"rows":1}})",
      R"({"create":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","cwd":"\/","args":[],"setup":[],"terminal":1,"cols":1,"rows":1}})",
      R"({"create":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","cwd":"\/","args":[],"setup":[],"terminal":"true","cols":1,"rows":1}})",
      R"({"resize":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","cols":120.5,"rows":40}})",
      R"({"input":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","data":"G1s\/MTA0OWg"}})",
      R"({"close":{"id":"not-a-uuid"}})",
      R"({"close":{"id":null}})",
      R"([{"close":{}}])",
      "not json",
      "",
  };
  for (const char* json : client) {
    SCOPED_TRACE(json);
    EXPECT_THROW(readClient(json), Json::ReadError);
  }
  // The host rows fail for these reasons: a hello without "sessions" (the client reader accepts
  // it), an exit code of 2^31, Started without "_0", and an Error whose value is not a string.
  const char* host[] = {
      R"({"hello":{"protocolVersion":4}})",
      R"({"exited":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001","exitCode":2147483648}})",
      R"({"started":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})",
      R"({"error":{"_0":5}})",
  };
  for (const char* json : host) {
    SCOPED_TRACE(json);
    EXPECT_THROW(readHost(json), Json::ReadError);
  }
}

// The rows are no keys, two known cases, and only an unknown key. Each must fail with this exact
// message.
TEST(Protocol, OnlyOneCaseKeyIsAllowed) {
  for (const char* json :
       {"{}", R"({"hello":{"protocolVersion":4},"close":{"id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})",
        R"({"nothing":{}})"}) {
    SCOPED_TRACE(json);
    try {
      readClient(json);
      // Reaching this point means the text was accepted.
      ADD_FAILURE() << "read";
    } catch (const Json::ReadError& error) {
      EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
  }
}

TEST(Protocol, LargeOutputAndInputRoundTripEveryByteValue) {
  // 3 MiB + 1 = 3145729 bytes, one more than a multiple of 3, so the base64 ends in "==". Since 7
  // is odd, i*7 mod 256 passes through every byte value, for example i = 37 gives 259 mod 256 = 3.
  Bytes data(3 * 1024 * 1024 + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  HostMessage message = HostMessage::Output{sessionId, data};
  Bytes payload = Protocol::write(message);
  EXPECT_EQ(readHost(asText(payload)), message);
  // Same text as the general JSON path would give.
  Json::Value tree = Json::writeCase("output", Json::ObjectWriter().set("id", sessionId).set("data", data).take());
  EXPECT_EQ(asText(payload), Json::write(tree));
  // And the same as the host's writer that encodes straight from its read buffer.
  EXPECT_EQ(Protocol::writeOutput(sessionId, data), payload);
  EXPECT_EQ(Protocol::writeOutput(sessionId, std::span<const std::uint8_t>(data).first(1000)),
            Protocol::write(HostMessage::Output{sessionId, Bytes(data.begin(), data.begin() + 1000)}));

  // A paste goes the same way to the host.
  ClientMessage paste = ClientMessage::Input{sessionId, data};
  // Input from the client takes the same path as output from the host.
  Bytes pastePayload = Protocol::write(paste);
  EXPECT_EQ(readClient(asText(pastePayload)), paste);
  Json::Value pasteTree = Json::writeCase("input", Json::ObjectWriter().set("id", sessionId).set("data", data).take());
  EXPECT_EQ(asText(pastePayload), Json::write(pasteTree));

  // Replay carries cols and rows as well, and must match the general writer too.
  HostMessage replay = HostMessage::Replay{sessionId, data, 120, 40};
  Bytes replayPayload = Protocol::write(replay);
  EXPECT_EQ(readHost(asText(replayPayload)), replay);
  Json::Value replayTree = Json::writeCase(
      "replay", Json::ObjectWriter().set("id", sessionId).set("data", data).set("cols", 120).set("rows", 40).take());
  EXPECT_EQ(asText(replayPayload), Json::write(replayTree));
}

}  // namespace

namespace {

// `output` and `input` are read from their written shape directly; every
// near miss must read exactly as the general reader reads it.
template <class Message, class Case>
void expectDataShapeReadsAsTheTree(const std::string& caseName, const std::string& otherCase,
                                   Message (*read)(std::span<const std::uint8_t>)) {
  // The rows use the uppercase id; one row swaps in lowercase.
  const std::string id = "C0FFEE00-1234-4ABC-8DEF-000000000001";
  // The text up to the case's body, such as {"output":
  const std::string open = "{\"" + caseName + "\":";
  const Message escapeMessage = Case{sessionId, escape};
  struct Row {
    std::string json;
    std::optional<Message> expected;
  };
  const Row rows[] = {
      {open + R"({"data":"G1s\/MTA0OWg=","id":")" + id + R"("}})", escapeMessage},
      {open + R"({"data":"G1s/MTA0OWg=","id":")" + id + R"("}})", escapeMessage},
      {open + R"({"data":"\u0047\u0031s\/MTA0OWg=","id":")" + id + R"("}})", escapeMessage},
      {open + R"({"data":"G1s\/MTA0OWg=","id":"c0ffee00-1234-4abc-8def-000000000001"}})", escapeMessage},
      {open + R"({"id":")" + id + R"(","data":"G1s\/MTA0OWg="}})", escapeMessage},
      {" " + open + R"({"data":"G1s\/MTA0OWg=","id":")" + id + "\"}}\n", escapeMessage},
      {open + R"({"data":"","id":")" + id + R"("}})", Message(Case{sessionId, {}})},
      // A repeated key: the general reader takes the last one.
      {open + R"({"data":"QQ==","id":"x","id":")" + id + R"("}})", Message(Case{sessionId, {'A'}})},
      {open + R"({"data":"G1s\/MTA0OWg","id":")" + id + R"("}})", std::nullopt},
      {open + R"({"data":"G1s\\MTA0OWg=","id":")" + id + R"("}})", std::nullopt},
      // Bytes outside the base64 alphabet, in text that is no UTF-8 and in text that is.
      {open +
           R"({"data":"Q)"
           "\xB5"
           R"(JD","id":")" +
           id + R"("}})",
       std::nullopt},
      {open + R"({"data":"\u00e9QJD","id":")" + id + R"("}})", std::nullopt},
      {open + R"({"data":"G1s\/MTA0OWg=","id":"C0FFEE00-1234-4ABC-8DEF-00000000000G"}})", std::nullopt},
      // A second case beside it (keys the reader does not know are left alone).
      {open + R"({"data":"G1s\/MTA0OWg=","id":")" + id + R"("},")" + otherCase + R"(":{}})", std::nullopt},
      {open + R"({"data":"G1s\/MTA0OWg=","id":")" + id + R"("}}})", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    // A row with an expected message must read equal to it; a row without one must throw
    // ReadError.
    if (row.expected) EXPECT_EQ(read(toBytes(row.json)), *row.expected);
    else EXPECT_THROW(read(toBytes(row.json)), Json::ReadError);
  }
}

TEST(Protocol, OutputAndInputReadTheSameWhateverTheirShape) {
  // For each reader, the other case is one it knows, so that row really has two cases.
  expectDataShapeReadsAsTheTree<HostMessage, HostMessage::Output>("output", "exited", Protocol::readHostMessage);
  expectDataShapeReadsAsTheTree<ClientMessage, ClientMessage::Input>("input", "close", Protocol::readClientMessage);
}

TEST(Protocol, ReplayReadsTheSameWhateverItsShape) {
  const std::string id = "C0FFEE00-1234-4ABC-8DEF-000000000001";
  // The shared data field, using the escaped slash.
  const std::string data = R"("data":"G1s\/MTA0OWg=")";
  auto replay = [&](std::optional<std::int64_t> cols, std::optional<std::int64_t> rows) {
    return HostMessage(HostMessage::Replay{sessionId, escape, cols, rows});
  };
  struct Row {
    std::string json;
    std::optional<HostMessage> expected;
  };
  // Order does not matter. Unset or null cols and rows read as unset; -0 reads as 0; 120.0 and 4e1
  // read as integers; INT64_MAX fits. Rejected: one above it, a leading zero, a string, unpadded
  // data, and trailing text.
  const Row rows[] = {
      {R"({"replay":{"cols":120,)" + data + R"(,"id":")" + id + R"(","rows":40}})", replay(120, 40)},
      {R"({"replay":{"rows":40,"id":")" + id + R"(",)" + data + R"(,"cols":120}})", replay(120, 40)},
      {R"({"replay":{"cols":120,)" + data + R"(,"id":")" + id + R"("}})", replay(120, std::nullopt)},
      {R"({"replay":{)" + data + R"(,"id":")" + id + R"(","rows":-1}})", replay(std::nullopt, -1)},
      {R"({"replay":{"cols":-0,)" + data + R"(,"id":")" + id + R"(","rows":0}})", replay(0, 0)},
      {R"({"replay":{"cols":120.0,)" + data + R"(,"id":")" + id + R"(","rows":4e1}})", replay(120, 40)},
      {R"({"replay":{"cols":null,)" + data + R"(,"id":")" + id + R"(","rows":40}})", replay(std::nullopt, 40)},
      {R"({"replay":{"cols":9223372036854775807,)" + data + R"(,"id":")" + id + R"("}})",
       replay(INT64_MAX, std::nullopt)},
      {R"({"replay":{"cols":9223372036854775808,)" + data + R"(,"id":")" + id + R"("}})", std::nullopt},
      {R"({"replay":{"cols":0120,)" + data + R"(,"id":")" + id + R"("}})", std::nullopt},
      {R"({"replay":{"cols":120,)" + data + R"(,"id":")" + id + R"(","rows":"40"}})", std::nullopt},
      {R"({"replay":{"cols":120,"data":"G1s\/MTA0OWg","id":")" + id + R"("}})", std::nullopt},
      {R"({"replay":{"cols":120,)" + data + R"(,"id":")" + id + R"(","rows":40}}x)", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    // An accepted row must equal the built Replay, and a rejected one must throw ReadError.
    if (row.expected) EXPECT_EQ(readHost(row.json), *row.expected);
    else EXPECT_THROW(readHost(row.json), Json::ReadError);
  }
}

// Output's and input's data as it may stand in the message, escapes and
// all, read by the message readers and by JSON unescaping plus the reference
// codec: all must accept the same texts with the same bytes.
TEST(Protocol, OutputAndInputDataReadAsTheReferenceCodecReadsIt) {
  // Escapes one "/" in every `every`, starting with the first. "a/b/c/" with every = 2 becomes
  // "a\/b/c\/".
  auto escapeSlashes = [](const std::string& base64, size_t every) {
    std::string out;
    size_t slashes = 0;
    for (char c : base64) {
      if (c == '/' && slashes++ % every == 0) out += '\\';
      out += c;
    }
    return out;
  };
  std::vector<std::string> texts = {
      R"(G1s\/MTA0OWg=)",      R"(G1s/MTA0OWg=)",   R"(G1s\\MTA0OWg=)",  R"(G1s\u002fMTA0OWg=)",
      R"(G1s\/MTA0OWg\u003d)", R"(\/\/\/\/)",       R"(\/\/\/)",         R"(\/)",
      R"(G1s\/MTA0OWg=\/)",    R"(G1s\ /MTA0OWg=)", R"(G1s\n/MTA0OWg=)", R"(G1s\/MTA0OWg=\)",
      R"(\/G1sMTA0OWg=)",      R"(G1s\/\/TA0OWg=)", R"(G1s\/MTA0OW==)",  R"(G1s\/MTA0O\/g=)",
  };
  // Each escape, right or wrong, at each place in an eight-character word.
  for (size_t at = 0; at < 16; ++at) {
    for (const char* escape : {R"(\/)", R"(\\)", R"(\n)", R"(\u002f)", R"(\\/)"}) {
      texts.push_back(std::string(at, 'A') + escape + std::string(19 - at, 'A'));
      texts.push_back(std::string(at, 'A') + escape + escape + std::string(18 - at, 'A'));
    }
  }
  // A fixed seed makes the same texts every run.
  std::mt19937 random(20);
  // 3071, 3072 and 3073 leave remainders 2, 0 and 1 mod 3, covering each padding case around 3 *
  // 1024. The short lengths cover tiny inputs.
  for (size_t length : {1, 2, 3, 47, 3071, 3072, 3073, 10000}) {
    Bytes bytes(length);
    // Bytes of mostly set bits, so the base64 holds many "/".
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() | 0xF0);
    const std::string base64 = Base64::encode(bytes);
    for (size_t every : {1, 2, 7}) texts.push_back(escapeSlashes(base64, every));
    std::string broken = escapeSlashes(base64, 1);
    // The last escaped slash is broken three ways: into an escaped backslash, a lone backslash, or
    // "=" in mid-text.
    const size_t last = broken.rfind("\\/");
    texts.push_back(broken.substr(0, last) + "\\\\" + broken.substr(last + 2));
    texts.push_back(broken.substr(0, last) + "\\" + broken.substr(last + 2));
    texts.push_back(broken.substr(0, last) + "=" + broken.substr(last + 2));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 80));
    std::optional<Bytes> expected;
    try {
      // The text is unescaped as a JSON string and then decoded by the reference codec. A JSON
      // parse error leaves `expected` empty.
      expected = Base64Reference::decode(nlohmann::json::parse("\"" + text + "\"").get<std::string>());
    } catch (const nlohmann::json::exception&) {
    }
    // The same fields are read as output and as input, so both fast readers are held to the
    // reference.
    const std::string fields = R"({"data":")" + text + R"(","id":"C0FFEE00-1234-4ABC-8DEF-000000000001"}})";
    if (expected) {
      // When the reference accepts, both readers must produce exactly its bytes.
      EXPECT_EQ(readHost(R"({"output":)" + fields), HostMessage(HostMessage::Output{sessionId, *expected}));
      EXPECT_EQ(readClient(R"({"input":)" + fields), ClientMessage(ClientMessage::Input{sessionId, *expected}));
    } else {
      // When the reference rejects, both readers must throw ReadError.
      EXPECT_THROW(readHost(R"({"output":)" + fields), Json::ReadError);
      EXPECT_THROW(readClient(R"({"input":)" + fields), Json::ReadError);
    }
  }
}

}  // namespace

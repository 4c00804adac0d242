// The shortcuts that read `output`, `replay` and `input` straight from the
// shape they are written in must agree with the general JSON reader on every
// payload: the same message, or both refuse.
#include "FuzzSupport.h"
#include "wire/Protocol.h"

namespace {

template <class Message>
std::optional<Message> readWith(Message (*reader)(std::span<const std::uint8_t>),
                                std::span<const std::uint8_t> payload) {
  try {
    return reader(payload);
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> payload(data, size);
  FuzzSupport::check(
      readWith(Protocol::readHostMessage, payload) == readWith(Protocol::readHostMessageFromTree, payload),
      "the host message shape reader and the JSON reader agree");
  FuzzSupport::check(
      readWith(Protocol::readClientMessage, payload) == readWith(Protocol::readClientMessageFromTree, payload),
      "the client message shape reader and the JSON reader agree");
  return 0;
}

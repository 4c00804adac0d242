// The host's reading of what a client sends: any payload gives a message or
// Json::ReadError, nothing else, and a message read writes back to a text
// that reads as the same message.
#include "FuzzSupport.h"
#include "wire/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<ClientMessage> message;
  try {
    message = Protocol::readClientMessage({data, size});
  } catch (const Json::ReadError&) {
    return 0;
  }
  FuzzSupport::check(Protocol::readClientMessage(Protocol::write(*message)) == *message,
                     "a client message reads back as written");
  return 0;
}

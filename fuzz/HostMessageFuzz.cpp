// The app's reading of what the host sends: any payload gives a message or
// Json::ReadError, nothing else, and a message read writes back to a text
// that reads as the same message.
#include "FuzzSupport.h"
#include "wire/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<HostMessage> message;
  try {
    message = Protocol::readHostMessage({data, size});
  } catch (const Json::ReadError&) {
    return 0;
  }
  FuzzSupport::check(Protocol::readHostMessage(Protocol::write(*message)) == *message,
                     "a host message reads back as written");
  return 0;
}

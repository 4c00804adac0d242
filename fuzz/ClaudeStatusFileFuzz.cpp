// The agent's status files: any bytes in a status folder are read or left
// out by the folder reader, never an exception; what decodes is what the
// folder reader gives for its pid, and writes back to the same record.
#include "FuzzSupport.h"
#include "agent/ClaudeStatusFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using FuzzSupport::check;
  std::string_view text = FuzzSupport::asText(data, size);
  const std::filesystem::path folder = FuzzSupport::scratchFolder() / "sessions";
  std::filesystem::create_directories(folder);
  FuzzSupport::writeFile(folder / "4242.json", text);

  std::optional<ClaudeStatusFile> decoded;
  try {
    decoded = Json::read<ClaudeStatusFile>(Json::parse(text));
  } catch (const Json::ReadError&) {
  }
  const auto files = ClaudeStatusReader::readAll(folder);
  if (!decoded) {
    check(files.empty(), "an undecodable file is left out");
    return 0;
  }
  check(files.size() == 1 && files.begin()->second == *decoded, "the folder reader gives the decoded file");
  check(Json::read<ClaudeStatusFile>(Json::parse(Json::write(Json::toValue(*decoded)))) == *decoded,
        "a status file reads back as written");
  return 0;
}

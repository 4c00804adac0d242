/*
 * Decodes and encodes one agent status file with the Json codec, and reads a whole status folder
 * into a map keyed by pid. Only pid is required. Every other field stays absent when it is
 * missing. readAll lists the folder and keeps only ".json" entries. It drops any entry whose text
 * Files::read does not return or that fails to decode.
 */
#include "agent/ClaudeStatusFile.h"

#include "base/Files.h"
#include "base/TextLimits.h"
#include "base/UnicodeText.h"

ClaudeStatusFile Json::Codec<ClaudeStatusFile>::read(const Json::Value& value) {
  ObjectReader object(value);
  ClaudeStatusFile file;
  file.pid = object.required<std::int32_t>("pid");
  file.sessionId = object.optional<std::string>("sessionId");
  file.cwd = object.optional<std::string>("cwd");
  // Shown as the session's title: cut as a title, whatever the file holds.
  if (auto name = object.optional<std::string>("name"))
    file.name = UnicodeText::prefix(*name, TextLimits::titleCharacters);
  file.nameSource = object.optional<std::string>("nameSource");
  file.status = object.optional<std::string>("status");
  file.statusUpdatedAt = object.optional<double>("statusUpdatedAt");
  file.updatedAt = object.optional<double>("updatedAt");
  return file;
}

Json::Value Json::Codec<ClaudeStatusFile>::write(const ClaudeStatusFile& file) {
  return ObjectWriter()
      .set("pid", file.pid)
      .set("sessionId", file.sessionId)
      .set("cwd", file.cwd)
      .set("name", file.name)
      .set("nameSource", file.nameSource)
      .set("status", file.status)
      .set("statusUpdatedAt", file.statusUpdatedAt)
      .set("updatedAt", file.updatedAt)
      .take();
}

namespace ClaudeStatusReader {

namespace {

std::optional<ClaudeStatusFile> readOne(const std::filesystem::path& path) {
  std::optional<std::string> text = Files::read(path, ClaudeStatusReader::largestFile);
  // No text skips the file. Only Json::ReadError from decoding is caught, so any other exception
  // reaches the caller.
  if (!text) return std::nullopt;
  try {
    return Json::read<ClaudeStatusFile>(Json::parse(*text));
  } catch (const Json::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

std::map<std::int32_t, ClaudeStatusFile> readAll(const std::filesystem::path& dir) {
  std::map<std::int32_t, ClaudeStatusFile> files;
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  // A folder that cannot be listed gives an empty map.
  if (error) return files;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    // An error while advancing ends the listing but keeps what was read so far.
    if (error) break;
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    // insert_or_assign makes the later-listed file win when two files share a pid.
    if (auto file = readOne(path)) files.insert_or_assign(file->pid, std::move(*file));
  }
  return files;
}

}  // namespace ClaudeStatusReader

#include "records/PersistedState.h"

#include "base/AtomicFile.h"
#include "base/FileBytes.h"

bool LoadedState::mayReplaceFile() const {
  switch (status) {
    case StateFileStatus::missing:
    case StateFileStatus::read: return true;
    case StateFileStatus::corrupt: return corruptCopy.has_value();
    case StateFileStatus::unreadable: return false;
  }
  return false;
}

LoadedState PersistedState::load(const std::filesystem::path& file) {
  std::string bytes;
  switch (FileBytes::readWhole(file, bytes)) {
    case FileBytes::ReadResult::missing: return {{}, StateFileStatus::missing, std::nullopt};
    case FileBytes::ReadResult::failed: return {{}, StateFileStatus::unreadable, std::nullopt};
    case FileBytes::ReadResult::read: break;
  }
  try {
    return {Json::read<PersistedState>(Json::parse(bytes)), StateFileStatus::read, std::nullopt};
  } catch (const Json::ReadError&) {
  } catch (const Json::Value::exception&) {
  }
  return {{}, StateFileStatus::corrupt, FileBytes::keepCorruptCopy(file, bytes)};
}

std::string PersistedState::encoded() const { return Json::write(Json::toValue(*this), Json::Layout::pretty) + "\n"; }

void PersistedState::save(const std::filesystem::path& file) const {
  // Encoding first: a value that cannot be written leaves the disk untouched.
  const std::string text = encoded();
  AtomicFile::write(file, text);
}

PersistedState Json::Codec<PersistedState>::read(const Value& value) {
  ObjectReader object(value);
  return {object.required<std::vector<Repo>>("repos"), object.required<std::vector<SessionRecord>>("sessions"),
          object.optional<std::map<std::string, MergeRequestInfo>>("mergeRequestInfo"),
          object.optional<std::map<std::string, std::string>>("artifactTitles")};
}

Json::Value Json::Codec<PersistedState>::write(const PersistedState& state) {
  return ObjectWriter()
      .set("repos", state.repos)
      .set("sessions", state.sessions)
      .set("mergeRequestInfo", state.mergeRequestInfo)
      .set("artifactTitles", state.artifactTitles)
      .take();
}

/*
 * Reads and writes the state file. load maps each read outcome to a status and sends bytes that do
 * not decode to a copy kept aside. save encodes the whole text before AtomicFile touches the disk.
 * The member encoded and the JSON codec's write both build their object through stateValue, so the
 * file and the codec give the same fields. mayReplaceFile then decides from that status whether a
 * save may overwrite the file.
 */
#include "records/PersistedState.h"

#include "base/AtomicFile.h"
#include "base/FileBytes.h"

bool LoadedState::mayReplaceFile() const {
  switch (status) {
    case StateFileStatus::missing:
    case StateFileStatus::read:
      return true;
    case StateFileStatus::corrupt:
      // A corrupt file may be replaced only when its bytes were copied aside.
      return corruptCopy.has_value();
    case StateFileStatus::unreadable:
      return false;
  }
  // Reached only for a status value outside the enumerators.
  return false;
}

LoadedState PersistedState::load(const std::filesystem::path& file) {
  std::string bytes;
  switch (FileBytes::readWhole(file, bytes)) {
    case FileBytes::ReadResult::missing:
      return {{}, StateFileStatus::missing, std::nullopt};
    case FileBytes::ReadResult::tooLarge:
    case FileBytes::ReadResult::failed:
      // A file too large to read counts as unreadable, so mayReplaceFile refuses to save over it.
      return {{}, StateFileStatus::unreadable, std::nullopt};
    case FileBytes::ReadResult::read:
      break;
  }
  try {
    // Only these two decode errors become the corrupt status; anything else thrown leaves load.
    return {Json::read<PersistedState>(Json::parse(bytes)), StateFileStatus::read, std::nullopt};
  } catch (const Json::ReadError&) {
  } catch (const Json::Value::exception&) {
  }
  // keepCorruptCopy's result becomes corruptCopy; when it is empty, the corrupt file must not be
  // saved over.
  return {{}, StateFileStatus::corrupt, FileBytes::keepCorruptCopy(file, bytes)};
}

namespace {

Json::Value stateValue(const std::vector<Repo>& repos, const std::vector<SessionRecord>& sessions,
                       const std::optional<std::map<std::string, MergeRequestInfo>>& mergeRequestInfo,
                       const std::optional<std::map<std::string, std::string>>& artifactTitles) {
  return Json::ObjectWriter()
      .set("repos", repos)
      .set("sessions", sessions)
      .set("mergeRequestInfo", mergeRequestInfo)
      .set("artifactTitles", artifactTitles)
      .take();
}

}  // namespace

std::string PersistedState::encoded() const { return encoded(repos, sessions, mergeRequestInfo, artifactTitles); }

std::string PersistedState::encoded(const std::vector<Repo>& repos, const std::vector<SessionRecord>& sessions,
                                    const std::optional<std::map<std::string, MergeRequestInfo>>& mergeRequestInfo,
                                    const std::optional<std::map<std::string, std::string>>& artifactTitles) {
  return Json::write(stateValue(repos, sessions, mergeRequestInfo, artifactTitles), Json::Layout::pretty) + "\n";
}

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
  return stateValue(state.repos, state.sessions, state.mergeRequestInfo, state.artifactTitles);
}

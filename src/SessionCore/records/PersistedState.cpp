#include "records/PersistedState.h"

#include "base/AtomicFile.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Gives up after this many numbered copies rather than probe forever.
constexpr int maxCorruptCopies = 10000;

enum class ReadResult { read, missing, failed };

ReadResult readWhole(const std::filesystem::path& file, std::string& bytes) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? ReadResult::missing : ReadResult::failed;
  char buffer[65536];
  while (true) {
    ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count == 0) return ReadResult::read;
    if (count < 0) {
      if (errno == EINTR) continue;
      return ReadResult::failed;
    }
    bytes.append(buffer, static_cast<size_t>(count));
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::filesystem::path corruptCopyName(const std::filesystem::path& file, int number) {
  std::string name = file.string() + ".corrupt";
  if (number > 0) name += "." + std::to_string(number);
  return name;
}

// Keeps `bytes` in the first free of file.corrupt, file.corrupt.1, ...;
// O_EXCL makes sure no earlier copy is ever replaced. The copy is flushed,
// since the next save will replace the file it came from.
std::optional<std::filesystem::path> keepCorruptCopy(const std::filesystem::path& file, std::string_view bytes) {
  for (int number = 0; number < maxCorruptCopies; ++number) {
    std::filesystem::path copy = corruptCopyName(file, number);
    UniqueFd fd(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    if (writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0) return copy;
    fd.reset();
    ::unlink(copy.c_str());
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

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
  switch (readWhole(file, bytes)) {
    case ReadResult::missing: return {{}, StateFileStatus::missing, std::nullopt};
    case ReadResult::failed: return {{}, StateFileStatus::unreadable, std::nullopt};
    case ReadResult::read: break;
  }
  try {
    return {Json::read<PersistedState>(Json::parse(bytes)), StateFileStatus::read, std::nullopt};
  } catch (const Json::ReadError&) {
  } catch (const Json::Value::exception&) {
  }
  return {{}, StateFileStatus::corrupt, keepCorruptCopy(file, bytes)};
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

// The state file after a crash, or written by anything: loading any bytes
// never throws and never changes the file; a file that decodes saves and
// loads back to the same state; one that does not is copied aside whole
// before anything may replace it.
#include "FuzzSupport.h"
#include "records/PersistedState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using FuzzSupport::check;
  std::string_view bytes = FuzzSupport::asText(data, size);
  const std::filesystem::path folder = FuzzSupport::scratchFolder() / "support";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "state.json";
  FuzzSupport::writeFile(file, bytes);

  LoadedState loaded = PersistedState::load(file);
  check(FuzzSupport::readFile(file) == bytes, "loading leaves the file as it was");
  switch (loaded.status) {
    case StateFileStatus::read: {
      check(loaded.mayReplaceFile(), "a decoded file may be saved over");
      const std::filesystem::path again = folder / "again.json";
      loaded.state.save(again);
      LoadedState reloaded = PersistedState::load(again);
      check(reloaded.status == StateFileStatus::read && reloaded.state == loaded.state,
            "a saved state loads back the same");
      break;
    }
    case StateFileStatus::corrupt:
      check(loaded.state == PersistedState{}, "a corrupt file gives the empty state");
      check(loaded.corruptCopy && FuzzSupport::readFile(*loaded.corruptCopy) == bytes,
            "a corrupt file is copied aside whole");
      check(loaded.mayReplaceFile(), "once copied aside it may be saved over");
      break;
    case StateFileStatus::missing:
    case StateFileStatus::unreadable:
      check(false, "a readable file is neither missing nor unreadable");
  }
  return 0;
}

#pragma once
// Saved state the app benchmarks start build/bin/Parlowen on: many used
// sessions (StoreBench::sampleSession, about 5 KB each) spread over
// projects whose folders exist, so that a terminal can start in them.

#include "AppBenchSupport.h"
#include "StoreBenchSupport.h"

#include "base/Paths.h"
#include "records/PersistedState.h"

namespace AppSavedState {

/// The root of project `index` under `scratch`, made on disk with its src/.
inline std::string projectRoot(const std::filesystem::path& scratch, int index) {
  const std::filesystem::path root = scratch / "src" / ("project-" + std::to_string(index));
  std::filesystem::create_directories(root / "src");
  return root.string();
}

/// Writes `count` sessions in `projectCount` projects under `scratch` to
/// `stateFile`, every other one exited; the id of the first.
inline Uuid saveManySessions(const std::filesystem::path& scratch, const std::filesystem::path& stateFile, int count,
                             int projectCount) {
  PersistedState state;
  for (int project = 0; project < projectCount; ++project) {
    const std::string root = projectRoot(scratch, project);
    state.repos.push_back(Repo{root, Paths::lastComponent(root), project});
  }
  for (int index = 0; index < count; ++index) {
    SessionRecord record = StoreBench::sampleSession(index, projectCount);
    record.repoRoot = state.repos[static_cast<std::size_t>(index % projectCount)].root;
    record.cwd = record.repoRoot + "/src";
    record.state = index % 2 == 0 ? SessionState::idle : SessionState::exited;
    state.sessions.push_back(std::move(record));
  }
  state.save(stateFile);
  return state.sessions.front().id;
}

}  // namespace AppSavedState

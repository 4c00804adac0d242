/*
 * Makes a git repository, then saves state listing only it, named by its folder.
 */
#include "ProjectState.h"

#include "GitRepo.h"

#include "records/PersistedState.h"

void saveOneProjectState(const std::filesystem::path& root, const std::filesystem::path& stateFile) {
  makeRepo(root);
  PersistedState state;
  state.repos.push_back(Repo{root.string(), root.filename().string(), 0});
  state.save(stateFile);
}

#pragma once
// Saved app state for tests that run the real program: one git project, as
// if the user had added it and nothing else yet.

#include <filesystem>

/// Makes `root` a git repository (makeRepo) and saves
/// `stateFile` with it as the only project, named after its folder.
void saveOneProjectState(const std::filesystem::path& root, const std::filesystem::path& stateFile);

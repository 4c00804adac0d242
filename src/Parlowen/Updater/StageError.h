#pragma once
// The failure of a staging attempt, in words for the user (the update
// banner shows it in red).

#include <stdexcept>
#include <string>

struct StageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

#include "AgentHome.h"

AgentHome::AgentHome() {
  const std::string prepend = std::string("PATH='") + PARLOWEN_FIXTURES_DIR + "':\"$PATH\"; export PATH\n";
  // sh and dash read .profile, bash -l the first of .bash_profile and
  // .profile, zsh -l .zprofile.
  writeFile(path() / ".profile", prepend);
  writeFile(path() / ".bash_profile", ". \"$HOME/.profile\"\n");
  writeFile(path() / ".zprofile", prepend);
  std::filesystem::create_directories(path() / ".claude");
}

std::filesystem::path AgentHome::agent() { return std::filesystem::path(PARLOWEN_FIXTURES_DIR) / "claude"; }

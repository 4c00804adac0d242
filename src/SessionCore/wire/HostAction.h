#pragma once
// What the app does with a host that greeted it: decided from the protocol
// version in the host's hello and the number of its sessions still running.
// A pure rule, used by the session store.

#include <cstddef>
#include <cstdint>

enum class HostAction {
  use,      // the host speaks our protocol version
  replace,  // another version and nothing running: shut it down, start ours
  askUser,  // another version with running sessions: ask before ending them
};

HostAction hostAction(std::int64_t hostVersion, std::size_t runningSessions);

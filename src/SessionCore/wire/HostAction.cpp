/*
 * Returns use when the versions match; otherwise replace with no sessions running, else askUser.
 */
#include "wire/HostAction.h"

#include "wire/Protocol.h"

HostAction hostAction(std::int64_t hostVersion, std::size_t runningSessions) {
  if (hostVersion == protocolVersion) return HostAction::use;
  return runningSessions == 0 ? HostAction::replace : HostAction::askUser;
}

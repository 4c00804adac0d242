/*
 * Finds the bundled host program by asking HostClient::bundledHostExecutable.
 */
#include "Store/StoreContext.h"

#include "wire/HostClient.h"

std::optional<std::filesystem::path> StoreContext::bundledHostExecutable() {
  return HostClient::bundledHostExecutable();
}

#pragma once
// One slot for a change of any of several observed properties: what a view
// redraws when anything it shows of the store changed. Main thread only.

#include "Store/Observed.h"
#include "base/ScopedConnection.h"

#include <vector>

/// Connects `slot` to the `changed` signal of each of `properties`, and
/// adds the connections to `connections`, which end them when it goes.
template <class Slot, class... Properties>
void connectChanged(std::vector<ScopedConnection>& connections, const Slot& slot, Properties&... properties) {
  (connections.emplace_back(properties.changed.connect(slot)), ...);
}

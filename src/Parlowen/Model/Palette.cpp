/*
 * Returns the lowest unused index; with all taken, 13 projects give 13 % 12 = 1.
 */
#include "Model/Palette.h"

#include <algorithm>

namespace Palette {

std::int64_t nextIndex(const std::vector<std::int64_t>& used) {
  for (std::int64_t index = 0; index < static_cast<std::int64_t>(colorCount); ++index) {
    if (std::find(used.begin(), used.end(), index) == used.end()) return index;
  }
  return static_cast<std::int64_t>(used.size() % colorCount);
}

}  // namespace Palette

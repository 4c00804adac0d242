/*
 * Works out each file's counts and hash from the diff before moving the diff into one shared
 * value, so `info` follows the order of `files`.
 */
#include "Store/SharedDiff.h"

ReviewFileInfo ReviewFileInfo::of(const DiffFile& file) {
  return ReviewFileInfo{file.added(), file.removed(), std::hash<DiffFile>{}(file)};
}

SharedDiff SharedDiff::make(ReviewDiff diff) {
  auto value = std::make_shared<Value>();
  value->info.reserve(diff.files.size());
  for (const DiffFile& file : diff.files) value->info.push_back(ReviewFileInfo::of(file));
  value->diff = std::move(diff);
  SharedDiff out;
  out.value_ = std::move(value);
  return out;
}

#pragma once
// The width the user gave a pane, kept in the settings under a key of its
// own so that the next window, and the next run, put it back. Main thread
// only.

#include "Store/Defaults.h"

#include <memory>
#include <optional>
#include <string>

class StoredWidth {
 public:
  /// Without settings, nothing is read or kept.
  StoredWidth(std::shared_ptr<Defaults> defaults, const Setting<std::optional<double>>& setting);

  /// The width stored, if any.
  std::optional<double> read() const;
  /// Stores `width`, unless it is what is stored already.
  void write(double width);

 private:
  std::shared_ptr<Defaults> defaults_;
  const Setting<std::optional<double>>& setting_;
};

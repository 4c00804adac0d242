#pragma once
// The sizes a review row gave GTK since it last asked for a new size. GTK
// keeps them, so a row bound to other content of the same sizes (most lines
// of a jump) needs no new size, and no new size for the window around it.
// They also spare laying text out again for a width already measured. Main
// thread only, as its row.

#include <array>
#include <cstddef>
#include <optional>

class ReviewRowSizes {
 public:
  /// The height at `width`: from `measure(width)` the first time, then as
  /// kept (a few widths at most; past those the sizes count as unknown).
  template <class Measure>
  int heightFor(int width, Measure measure) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (heights_[i].width == width) return heights_[i].height;
    }
    const int height = measure(width);
    if (count_ < heights_.size()) {
      heights_[count_++] = {width, height};
    } else {
      unknown_ = true;
    }
    return height;
  }

  /// The width given GTK: one for every height.
  void keepAcross(int across) { across_ = across; }
  /// GTK holds a size this record cannot check (measured empty or through a
  /// child).
  void markUnknown() { unknown_ = true; }

  /// Whether every size GTK holds is known and still what `measure` gives
  /// at its width and `across` is across.
  template <class Measure>
  bool stillHold(int across, Measure measure) const {
    if (unknown_ || (count_ == 0 && !across_)) return false;
    if (across_ && *across_ != across) return false;
    for (std::size_t i = 0; i < count_; ++i) {
      if (measure(heights_[i].width) != heights_[i].height) return false;
    }
    return true;
  }

  /// Before asking for a new size: the sizes GTK held are gone with it.
  void forget() {
    count_ = 0;
    across_.reset();
    unknown_ = false;
  }

 private:
  struct KnownHeight {
    int width = -1;
    int height = 0;
  };
  std::array<KnownHeight, 4> heights_;
  std::size_t count_ = 0;
  std::optional<int> across_;
  bool unknown_ = false;
};

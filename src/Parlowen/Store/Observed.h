#pragma once
// A store property that views observe. Assigning a value equal to the stored
// one stores it quietly; a different value is stored and then `changed` is
// emitted. Changes made in place notify only when the caller reports a real
// change (`edit`) or when the value differs afterwards (`update`). The
// owner's after-store action runs on every store, changed or not, before the
// signal. Every store, quiet or not, counts in `generation`, so a reader that
// keeps something worked out from the value can tell cheaply whether the
// value may have changed since. While a `Hold` lives, a change notifies
// nobody yet: the last hold to end emits `changed` once when any store in
// between changed the value, so a run of changes reaches the observers as
// one. Main thread only.

#include <sigc++/signal.h>

#include <cstdint>
#include <functional>
#include <utility>

template <class T>
class Observed {
 public:
  using AfterStore = std::function<void(const T&)>;

  Observed() = default;
  explicit Observed(T initial) : value_(std::move(initial)) {}
  Observed(const Observed&) = delete;
  Observed& operator=(const Observed&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  void set(T value) {
    const bool differs = !(value == value_);
    value_ = std::move(value);
    stored(differs);
  }

  /// Changes the value in place; notifies when it then differs from before.
  template <class Change>
  void update(Change&& change) {
    T before = value_;
    std::forward<Change>(change)(value_);
    stored(!(before == value_));
  }

  /// Changes the value in place; `change` returns whether it changed
  /// anything. For large values whose change the caller can tell cheaply.
  template <class Change>
  void edit(Change&& change) {
    const bool changed = std::forward<Change>(change)(value_);
    stored(changed);
  }

  /// Sets the value without the after-store action or a notification: for
  /// the owner's construction only.
  void setQuietly(T value) {
    value_ = std::move(value);
    ++generation_;
  }

  /// Counts the stores: the same number means the value was not stored
  /// into since (a different one only that it may have changed).
  std::uint64_t generation() const { return generation_; }

  /// Set once by the owner.
  void setAfterStore(AfterStore afterStore) { afterStore_ = std::move(afterStore); }

  /// Emitted after each real change, once the value is stored; once for
  /// all the changes made under a hold.
  sigc::signal<void()> changed;

  /// Holds back `changed` while it lives; holds nest.
  class Hold {
   public:
    explicit Hold(Observed& observed) : observed_(observed) { ++observed_.holds_; }
    ~Hold() {
      if (--observed_.holds_ == 0 && std::exchange(observed_.heldChange_, false)) observed_.changed.emit();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    Observed& observed_;
  };

 private:
  void stored(bool differs) {
    ++generation_;
    if (afterStore_) afterStore_(value_);
    if (!differs) return;
    if (holds_ > 0) {
      heldChange_ = true;
      return;
    }
    changed.emit();
  }

  T value_{};
  AfterStore afterStore_;
  std::uint64_t generation_ = 0;
  int holds_ = 0;
  bool heldChange_ = false;
};

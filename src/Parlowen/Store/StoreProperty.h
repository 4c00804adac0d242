#pragma once
// A property of the session store as the views and the app see it: they
// read it and follow its `changed` signal, and change it only through the
// store's commands. Only the store, and the tests' probe, store into it, so
// a view that wrote one directly no longer compiles. Main thread only.

#include "Store/Observed.h"

class SessionStore;
struct StoreProbe;

template <class T>
class StoreProperty : private Observed<T> {
 public:
  StoreProperty() = default;

  using Observed<T>::get;
  using Observed<T>::operator*;
  using Observed<T>::operator->;
  using Observed<T>::generation;
  using Observed<T>::changed;

 private:
  friend class SessionStore;
  friend struct StoreProbe;
};

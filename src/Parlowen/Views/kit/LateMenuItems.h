#pragma once
// A menu bar whose menus' items are built after its titles: the bar is made
// from a model of empty menus, which costs a popover each, and `build` fills
// them in once, when asked (build()) or, at the latest, as a menu of any
// menu bar of the process first opens, before it is sized and drawn. No
// road into a menu (a click on its title, F10, the arrows from the next
// menu) finds it empty. The items of a menu bar made later come with it.
//
// Filling them is most of a menu bar's cost, which a window's first frame,
// showing only the titles, does not need.
//
// Owner: whoever owns the model, for as long as the model is shown. Main
// thread only.

#include <gtk/gtk.h>

#include <functional>

class LateMenuItems {
 public:
  explicit LateMenuItems(std::function<void()> build);
  ~LateMenuItems();
  LateMenuItems(const LateMenuItems&) = delete;
  LateMenuItems& operator=(const LateMenuItems&) = delete;

  /// Builds the items now unless they are built.
  void build();
  bool built() const { return built_; }

 private:
  static gboolean onRealize(GSignalInvocationHint* hint, guint count, const GValue* values, gpointer self);
  void stopWatching();

  std::function<void()> build_;
  bool built_ = false;
  guint realizeSignal_ = 0;
  gulong realizeHook_ = 0;
};

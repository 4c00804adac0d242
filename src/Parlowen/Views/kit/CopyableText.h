#pragma once
// A text that copies itself to the clipboard when clicked and reads
// "Copied" for 1.2 s afterwards. Each click starts its own 1.2 s; none is
// cancelled, so the first click's reset also ends a later one early.
// Main thread only.

#include "Views/kit/MiddleCutLabel.h"
#include "base/ScopedConnection.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <list>
#include <string>

class CopyableText : public Gtk::Button {
 public:
  static constexpr unsigned copiedMilliseconds = 1200;

  CopyableText();

  void setText(const std::string& text);
  const std::string& text() const { return text_; }
  bool copied() const { return copied_; }
  Gtk::Label& label() { return label_; }

 private:
  void copy();
  void showCopied(bool copied);

  std::string text_;
  bool copied_ = false;
  MiddleCutLabel label_;
  std::list<ScopedConnection> resets_;
};

#pragma once
// What the rows of a review pane need from the view around them: the model
// they report into, the shared comment editor, the fonts and colours they
// draw with, and the actions of their buttons. Implemented by ReviewView;
// rows hold it by reference and never outlive it. Main thread only.

#include "Reviewing/ReviewModel.h"
#include "Views/review/MonoGlyphs.h"

#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>
#include <pangomm/fontdescription.h>

#include <memory>
#include <string>

class CommentEditor;

/// Fonts and colours of the rows, worked out once per style or font change.
struct ReviewRowStyle {
  Pango::FontDescription mono;               // diff lines: the terminal font size
  double digitWidth = 8;                     // advance of "0" in `mono`
  std::shared_ptr<const MonoGlyphs> glyphs;  // `mono`'s glyphs for plain lines; none if unusable
  double scale = 1;                          // interface text scale
  Gdk::RGBA text;
  Gdk::RGBA secondary;
  Gdk::RGBA accent;
  Gdk::RGBA addedBackground;
  Gdk::RGBA removedBackground;
  Gdk::RGBA open;    // added counts
  Gdk::RGBA closed;  // removed counts
  Gdk::RGBA draft;   // comment badges
  Gdk::RGBA headerBackground;
  Gdk::RGBA separator;

  /// One gutter column for `digits` digits.
  double gutterWidth(int digits) const { return digitWidth * digits + 8; }
  /// The interface font at `size` points times the text scale.
  Pango::FontDescription ui(double size, Pango::Weight weight = Pango::Weight::NORMAL) const;
};

class ReviewRowContext {
 public:
  virtual ~ReviewRowContext() = default;

  virtual ReviewModel& model() = 0;
  virtual const ReviewRowStyle& style() const = 0;
  virtual CommentEditor& editor() = 0;
  /// The context rows lay their texts out in: one for all of them, as
  /// making one per row costs more than the rest of a row.
  virtual Glib::RefPtr<Pango::Context> textContext() = 0;
  /// `widget`'s y in the pane's content: unchanged by scrolling.
  virtual double contentY(Gtk::Widget& widget, double y) = 0;
};

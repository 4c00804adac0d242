#pragma once
// The texts one review row draws, by the kind of row it shows: Pango layouts
// made once per binding and restyle, and for a diff line that the style's
// glyphs cover, the glyph runs that draw it without shaping. The row lays
// them out at its width and draws them. Main thread only, as its row.

#include "Views/review/ReviewRowContext.h"
#include "Views/review/ReviewRowList.h"

#include <pangomm/context.h>
#include <pangomm/layout.h>

#include <string>

class ReviewRowText {
 public:
  explicit ReviewRowText(const Glib::RefPtr<Pango::Context>& context);

  /// Lays out what `item` shows in `style`'s fonts; glyph runs are made
  /// again when next asked for.
  void show(const ReviewRowItem& item, const ReviewRowStyle& style);

  /// The line's text, the gap's label, the header's title, a note.
  const Glib::RefPtr<Pango::Layout>& main() const { return main_; }
  /// A line's old number; a header's status tag.
  const Glib::RefPtr<Pango::Layout>& oldSide() const { return old_; }
  /// A line's new number; a header's counts.
  const Glib::RefPtr<Pango::Layout>& newSide() const { return new_; }
  /// A header's comment badge, empty without comments.
  const Glib::RefPtr<Pango::Layout>& badge() const { return badge_; }

  /// Whether a line's text draws from `style`'s glyphs on one line in
  /// `layoutWidth` Pango units.
  bool plainIn(int layoutWidth, const ReviewRowStyle& style) const;

  /// A plain line's glyph runs, made when first drawn.
  struct PlainRuns {
    MonoGlyphs::Glyphs text;
    MonoGlyphs::Glyphs oldNumber;
    MonoGlyphs::Glyphs newNumber;
  };
  const PlainRuns& plainRuns(const MonoGlyphs& glyphs, const DiffLine& line);

 private:
  void showLine(const DiffLine& line, const ReviewRowStyle& style);
  void showHeader(const ReviewRowItem& item, const ReviewRowStyle& style);

  Glib::RefPtr<Pango::Layout> main_;
  Glib::RefPtr<Pango::Layout> old_;
  Glib::RefPtr<Pango::Layout> new_;
  Glib::RefPtr<Pango::Layout> badge_;
  // A line's text in columns when the style's glyphs cover it, else -1.
  int plainColumns_ = -1;
  std::string plainText_;
  PlainRuns plainRuns_;
};

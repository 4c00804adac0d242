#pragma once
// Printable ASCII in a monospace font turned into glyphs without shaping:
// each character is the font's own glyph at the font's one advance, a TAB
// runs to the next stop every 8 columns. Diff lines are mostly such text,
// and shaping and breaking them was most of the work of a scroll step that
// shows a screen of new rows. Only characters the font has, all at the same
// advance, are covered, so the result is what a layout in that font draws;
// anything else goes through a Pango layout. Made per font; main thread only.

#include <gdkmm/rgba.h>
#include <gtkmm/snapshot.h>
#include <pangomm/context.h>
#include <pangomm/font.h>
#include <pangomm/fontdescription.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

class MonoGlyphs {
 public:
  struct FreeGlyphs {
    void operator()(PangoGlyphString* glyphs) const { pango_glyph_string_free(glyphs); }
  };
  using Glyphs = std::unique_ptr<PangoGlyphString, FreeGlyphs>;

  /// Nothing when the font has no glyph for '0'.
  static std::shared_ptr<const MonoGlyphs> load(const Glib::RefPtr<Pango::Context>& context,
                                                const Pango::FontDescription& font);

  /// `text`'s width in columns, or nothing when a character is not covered.
  std::optional<int> columns(std::string_view text) const;
  /// `text` as glyphs; every character must be covered.
  Glyphs glyphs(std::string_view text) const;
  /// Draws `glyphs` with the top of their line at `x`, `y` (pixels).
  void draw(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const PangoGlyphString& glyphs, const Gdk::RGBA& colour,
            double x, double y) const;

  /// One column, in Pango units.
  int advance() const { return advance_; }
  /// One line's height, in pixels.
  int lineHeight() const { return lineHeight_; }

 private:
  static constexpr int tabColumns = 8;

  Glib::RefPtr<Pango::Font> font_;
  std::array<PangoGlyph, 128> glyph_{};  // 0: not covered
  int advance_ = 0;
  int baseline_ = 0;  // Pango units below the line's top
  int lineHeight_ = 0;
};

#include "Views/review/MonoGlyphs.h"

#include <pangomm/layout.h>

std::shared_ptr<const MonoGlyphs> MonoGlyphs::load(const Glib::RefPtr<Pango::Context>& context,
                                                   const Pango::FontDescription& font) {
  auto out = std::make_shared<MonoGlyphs>();
  // Advance, baseline and height as a layout in this font has them (with
  // its rounding), so glyphs drawn here sit where a layout would put them.
  auto layout = Pango::Layout::create(context);
  layout->set_font_description(font);
  layout->set_text("0");
  int width = 0;
  int height = 0;
  layout->get_size(width, height);
  out->advance_ = width;
  out->baseline_ = layout->get_baseline();
  out->lineHeight_ = PANGO_PIXELS_CEIL(height);
  out->font_ = context->load_font(font);
  if (!out->font_ || width <= 0) return nullptr;

  hb_font_t* shaper = pango_font_get_hb_font(out->font_->gobj());
  hb_codepoint_t zero = 0;
  if (shaper == nullptr || !hb_font_get_nominal_glyph(shaper, '0', &zero)) return nullptr;
  const hb_position_t zeroAdvance = hb_font_get_glyph_h_advance(shaper, zero);
  for (char32_t c = 0x20; c < 0x7f; ++c) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(shaper, c, &glyph) && hb_font_get_glyph_h_advance(shaper, glyph) == zeroAdvance) {
      out->glyph_[c] = glyph;
    }
  }
  // Line numbers are drawn from glyphs too, and a space stands for a tab.
  if (out->glyph_[' '] == 0) return nullptr;
  for (char c = '0'; c <= '9'; ++c) {
    if (out->glyph_[static_cast<unsigned char>(c)] == 0) return nullptr;
  }
  return out;
}

std::optional<int> MonoGlyphs::columns(std::string_view text) const {
  int count = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code == '\t') {
      count = (count / tabColumns + 1) * tabColumns;
    } else if (code < glyph_.size() && glyph_[code] != 0) {
      ++count;
    } else {
      return std::nullopt;
    }
  }
  return count;
}

MonoGlyphs::Glyphs MonoGlyphs::glyphs(std::string_view text) const {
  Glyphs out(pango_glyph_string_new());
  pango_glyph_string_set_size(out.get(), static_cast<int>(text.size()));
  int column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    PangoGlyphInfo& info = out->glyphs[i];
    const auto code = static_cast<unsigned char>(text[i]);
    int span = 1;
    if (code == '\t') {
      // A space as wide as the tab: GTK's text nodes drop empty glyphs
      // together with their width.
      span = (column / tabColumns + 1) * tabColumns - column;
      info.glyph = glyph_[' '];
    } else {
      info.glyph = glyph_[code & 0x7f];
    }
    column += span;
    info.geometry = {span * advance_, 0, 0};
    info.attr.is_cluster_start = 1;
    info.attr.is_color = 0;
    out->log_clusters[i] = static_cast<int>(i);
  }
  return out;
}

void MonoGlyphs::draw(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const PangoGlyphString& glyphs,
                      const Gdk::RGBA& colour, double x, double y) const {
  graphene_point_t origin =
      GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y + static_cast<double>(baseline_) / PANGO_SCALE));
  // The node copies the glyphs; it only reads them.
  GskRenderNode* node =
      gsk_text_node_new(font_->gobj(), const_cast<PangoGlyphString*>(&glyphs), colour.gobj(), &origin);
  // None for glyphs without ink (only spaces).
  if (node == nullptr) return;
  gtk_snapshot_append_node(snapshot->gobj(), node);
  gsk_render_node_unref(node);
}

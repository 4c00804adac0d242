// Test label: reviewui
// Plain diff lines drawn from a monospace font's glyphs must take the room
// and the pixels a Pango layout of the same text takes: the rows rely on it
// for their heights, and a reader must not see two kinds of text.
#include "Views/review/MonoGlyphs.h"

#include "GuiHarness.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <pangomm/layout.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

struct Fixture {
  Fixture() {
    font.set_size(11 * PANGO_SCALE);
    glyphs = MonoGlyphs::load(context, font);
  }

  Gtk::Label widget;  // a GTK widget's context: its font options and resolution
  Glib::RefPtr<Pango::Context> context = widget.get_pango_context();
  Pango::FontDescription font{"Monospace"};
  std::shared_ptr<const MonoGlyphs> glyphs;
};

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
  void operator()(GskRenderNode* node) const { gsk_render_node_unref(node); }
};

// `draw`'s pixels on white, 400 x 40, through GTK's cairo renderer.
std::vector<guchar> pixels(const std::function<void(const Glib::RefPtr<Gtk::Snapshot>&)>& draw) {
  auto snapshot = Gtk::Snapshot::create();
  graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 400, 40);
  snapshot->append_color(Gdk::RGBA("white"), &area);
  draw(snapshot);
  std::unique_ptr<GskRenderNode, Unref> node(gtk_snapshot_free_to_node(snapshot->gobj_copy()));
  std::unique_ptr<GskRenderer, Unref> renderer(gsk_cairo_renderer_new());
  EXPECT_TRUE(gsk_renderer_realize(renderer.get(), nullptr, nullptr));
  std::unique_ptr<GdkTexture, Unref> texture(gsk_renderer_render_texture(renderer.get(), node.get(), &area));
  std::vector<guchar> out(400 * 40 * 4);
  gdk_texture_download(texture.get(), out.data(), 400 * 4);
  gsk_renderer_unrealize(renderer.get());
  return out;
}

}  // namespace

TEST(MonoGlyphs, ColumnsMatchALayoutsWidthAndRefuseWhatTheyDoNotCover) {
  Fixture fixture;
  ASSERT_TRUE(fixture.glyphs);
  struct Case {
    std::string text;
    std::optional<int> columns;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"+int main() {", 13},
      {"\tx", 9},
      {"ab\tc", 9},
      {"-abcdefg\tz", 17},  // a TAB at a stop runs a whole stop
      {" trailing   ", 12},
      {"caf\u00e9", std::nullopt},
      {"del\x7f", std::nullopt},
      {"bell\x07", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fixture.glyphs->columns(c.text), c.columns);
    if (!c.columns) continue;
    auto layout = Pango::Layout::create(fixture.context);
    layout->set_font_description(fixture.font);
    layout->set_text(c.text);
    int width = 0;
    int height = 0;
    layout->get_size(width, height);
    EXPECT_EQ(*c.columns * fixture.glyphs->advance(), width);
    EXPECT_EQ(fixture.glyphs->lineHeight(), PANGO_PIXELS_CEIL(height));
  }
}

TEST(MonoGlyphs, DrawTheSamePixelsAsALayout) {
  Fixture fixture;
  ASSERT_TRUE(fixture.glyphs);
  const Gdk::RGBA colour("#203040");
  for (const std::string text : {"+  return a->b[i] == \"x\"; // ok", "-\tindented\t{", "1234567890"}) {
    SCOPED_TRACE(text);
    const auto fromGlyphs = pixels([&](const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
      fixture.glyphs->draw(snapshot, *fixture.glyphs->glyphs(text), colour, 7, 5);
    });
    const auto fromLayout = pixels([&](const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
      auto layout = Pango::Layout::create(fixture.context);
      layout->set_font_description(fixture.font);
      layout->set_text(text);
      graphene_point_t at = GRAPHENE_POINT_INIT(7, 5);
      gtk_snapshot_translate(snapshot->gobj(), &at);
      snapshot->append_layout(layout, colour);
    });
    EXPECT_TRUE(fromGlyphs == fromLayout);

    EXPECT_NE(std::count(fromGlyphs.begin(), fromGlyphs.end(), 0xff), static_cast<long>(fromGlyphs.size()))
        << "something was drawn";
  }
}

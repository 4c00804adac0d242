/*
 * Locates text in a widget tree and in a Pango layout so tests can check the visual order of
 * mixed-direction text. labelHolding searches depth first, testing the widget itself before its
 * children. spanOf measures the horizontal extent of a substring's characters, and
 * expectLaidOutInOrder compares those spans for each neighbouring pair of parts.
 */
#include "LaidOut.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

Gtk::Label* labelHolding(Gtk::Widget& root, const std::string& part) {
  // Matches a substring rather than the whole text, and ignores visibility.
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().raw().find(part) != std::string::npos)
    return label;
  for (Gtk::Widget* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (Gtk::Label* found = labelHolding(*child, part)) return found;
  }
  return nullptr;
}

std::pair<int, int> spanOf(const Glib::RefPtr<Pango::Layout>& layout, const std::string& part) {
  const std::string text = layout->get_text();
  const std::size_t at = text.find(part);
  if (at == std::string::npos) return {0, 0};
  // A right-to-left character's box runs leftwards from its leading edge.
  int left = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();
  // Steps one UTF-8 character at a time so index_to_pos always gets the byte index of a character
  // start; every character's box is taken, so a part that reordering splits apart spans its gap
  // too.
  for (const char* c = text.c_str() + at; c < text.c_str() + at + part.size(); c = g_utf8_next_char(c)) {
    const Pango::Rectangle box = layout->index_to_pos(static_cast<int>(c - text.c_str()));
    // Taking the minimum and maximum over both edges makes the result the same whether the width
    // is positive or negative.
    left = std::min({left, box.get_x(), box.get_x() + box.get_width()});
    right = std::max({right, box.get_x(), box.get_x() + box.get_width()});
  }
  return {left, right};
}

void expectLaidOutInOrder(const Glib::RefPtr<Pango::Layout>& layout, const std::vector<std::string>& parts) {
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const auto before = spanOf(layout, parts[i - 1]);
    const auto after = spanOf(layout, parts[i]);
    // A part the text lacks gives {0, 0}, which fails here instead of quietly passing the order
    // check.
    EXPECT_LT(before.first, before.second) << parts[i - 1] << " is laid out in " << layout->get_text();
    // Touching edges count as in order: a part ending at 5120 followed by one starting at 5120
    // passes.
    EXPECT_LE(before.second, after.first) << parts[i - 1] << " before " << parts[i] << " in " << layout->get_text();
  }
}

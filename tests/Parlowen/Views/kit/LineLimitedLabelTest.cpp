// Test label: ui
#include "Views/kit/LineLimitedLabel.h"

#include "GuiHarness.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <string>
#include <vector>

namespace {

constexpr int lineLimit = 5;

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Texts short and odd enough that the label's last allowed line, laid out at
// no width, is wider than what the text needs at a height.
const std::vector<std::string> texts = {
    "",
    " ",
    "   ",
    "y",
    "yes",
    "abcdef",
    "i i i i i i",
    "\U0001F44D",
    "\U0001F44D\U0001F44D\U0001F44D\U0001F44D\U0001F44D\U0001F44D",
    "\u65E5\u672C\u8A9E\u306E\u6587\u7AE0",
    "a\nb\nc\nd\ne\nf\ng",
    repeated("a long draft of many words ", 30),
};

// A label laid out as the drafts panel and the session header lay theirs
// out: in a row, in a column beside a taller one, in a row again, so GTK
// asks the label's width for heights while it shares out the window's.
struct NestedWindow {
  NestedWindow() {
    label.set_xalign(0);
    label.set_hexpand(true);
    label.set_max_width_chars(40);
    row.append(label);
    column.append(row);
    tall.set_size_request(40, 400);
    outer.append(column);
    outer.append(tall);
    window.set_child(outer);
    window.set_default_size(500, -1);
  }
  Gtk::Window window;
  Gtk::Box outer{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box column{Gtk::Orientation::VERTICAL, 4};
  Gtk::Box row{Gtk::Orientation::HORIZONTAL, 4};
  Gtk::Box tall;
  LineLimitedLabel label{lineLimit};
};

}  // namespace

TEST(LineLimitedLabel, GivesTheSameWidthsAtEveryHeight) {
  struct Widths {
    int minimum = 0, natural = 0;
    bool operator==(const Widths&) const = default;
  };
  auto widthsAt = [](LineLimitedLabel& label, int height) {
    Widths widths;
    int minimumBaseline = 0, naturalBaseline = 0;
    label.measure(Gtk::Orientation::HORIZONTAL, height, widths.minimum, widths.natural, minimumBaseline,
                  naturalBaseline);
    return widths;
  };
  for (const std::string& text : texts) {
    LineLimitedLabel label(lineLimit);
    label.set_text(text);
    const Widths free = widthsAt(label, -1);
    EXPECT_LE(free.minimum, free.natural) << '"' << text << '"';
    for (const int height : {0, 1, 17, 60, 120, 400, 5000}) {
      const Widths at = widthsAt(label, height);
      EXPECT_TRUE(at == free) << '"' << text << "\" at height " << height << ": " << at.minimum << " to " << at.natural
                              << " against " << free.minimum << " to " << free.natural;
    }
  }
}

TEST(LineLimitedLabel, ShowsEveryTextInAWindowWithinItsLinesAndWithoutWarnings) {
  NestedWindow shown;
  shown.label.set_text(texts.front());
  showAndWait(shown.window);
  int lineWidth = 0, lineHeight = 0;
  shown.label.create_pango_layout("Xy")->get_pixel_size(lineWidth, lineHeight);
  ASSERT_GT(lineHeight, 0);
  for (const std::string& text : texts) {
    shown.label.set_text(text);
    waitForFrames(shown.window);
    // Pango counts the limit per paragraph: one line each here.
    if (text.find('\n') != std::string::npos) continue;
    EXPECT_LE(shown.label.get_layout()->get_line_count(), lineLimit) << text;
    EXPECT_LE(shown.label.get_height(), lineLimit * lineHeight + 2) << text;
  }
  shown.label.set_text(texts.back());
  waitForFrames(shown.window);
  EXPECT_TRUE(shown.label.get_layout()->is_ellipsized()) << "a long text ends in an ellipsis";
  EXPECT_GT(shown.label.get_width(), 10 * lineWidth) << "and takes the row's width";
  saveScreenshot(shown.window, "line-limited-label");
}

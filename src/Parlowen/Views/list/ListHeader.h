#pragma once
// The session list's header: the title of the project in context and the
// start buttons. It shows the first of three arrangements that fits its
// width: one line (title, then the buttons at the right end); the title
// above the buttons; the title above the buttons without their symbols.
// The buttons come twice, with and without symbols, and the arrangement
// not in use keeps its set out of sight, so a narrower sidebar never
// squeezes the buttons or widens the list. Main thread.

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

class ListHeader : public Gtk::Widget {
 public:
  enum class Arrangement { oneLine, twoLines, twoLinesPlain };

  /// Space between title and buttons, on one line or stacked.
  static constexpr int spacing = 6;

  ListHeader();
  ~ListHeader() override;

  void setTitle(const std::string& title);
  /// Takes the start buttons: `full` with their symbols, `plain` titles
  /// only. Either may be null (no projects: no buttons).
  void setButtons(Gtk::Widget* full, Gtk::Widget* plain);

  Gtk::Label& title() { return title_; }
  /// The arrangement of the last layout.
  Arrangement arrangement() const { return arrangement_; }
  /// The arrangement `width` gets.
  Arrangement arrangementFor(int width) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  struct Size {
    int minimum = 0, natural = 0;
  };
  static Size measured(const Gtk::Widget* widget, Gtk::Orientation orientation, int forSize = -1);
  int heightFor(Arrangement arrangement) const;
  void unparentButtons();

  Gtk::Label title_;
  Gtk::Widget* full_ = nullptr;
  Gtk::Widget* plain_ = nullptr;
  Arrangement arrangement_ = Arrangement::oneLine;
};

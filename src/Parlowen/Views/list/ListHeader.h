#pragma once
// The session list's header: the title of the project in context and the
// start buttons. It shows the first of three arrangements that fits its
// width: one line (title, then the buttons at the right end); the title
// above the buttons; the title above the buttons without their symbols.
// The buttons come twice, with and without symbols, and the arrangement
// not in use keeps its set out of sight, so a narrower sidebar never
// squeezes the buttons or widens the list. The arrangement is the one that
// fits the widest title the header may show and the wider of its button
// kinds (starting a session at once, or only opening their menu), held
// out of sight: picking a session, which changes both, never changes the
// header's height and so never moves the rows under the pointer. Main
// thread.

#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>
#include <vector>

class ListHeader : public Gtk::Widget {
 public:
  enum class Arrangement { oneLine, twoLines, twoLinesPlain };

  /// Space between title and buttons, on one line or stacked.
  static constexpr int spacing = 6;

  ListHeader();
  ~ListHeader() override;

  /// Shows `title`; `choices` are every title the header may show.
  void setTitle(const std::string& title, const std::vector<std::string>& choices);
  /// A set of start buttons: `full` with their symbols, `plain` titles
  /// only. Either may be null (no projects: no buttons).
  struct Buttons {
    Gtk::Widget* full = nullptr;
    Gtk::Widget* plain = nullptr;
  };
  /// Takes the start buttons `shown`, and `alike`, the same buttons of the
  /// other kind, which are never shown but size the header.
  void setButtons(Buttons shown, Buttons alike);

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
  /// The natural width of the wider of a set and its alike.
  static int widerOf(const Gtk::Widget* set, const Gtk::Widget* alike);

  Gtk::Label title_;
  /// The widest of the titles, out of sight; it sizes the header.
  Gtk::Label widest_;
  /// The titles widest_ was chosen among.
  std::vector<std::string> measuredChoices_;
  Gtk::Widget* full_ = nullptr;
  Gtk::Widget* plain_ = nullptr;
  Gtk::Widget* fullAlike_ = nullptr;
  Gtk::Widget* plainAlike_ = nullptr;
  Arrangement arrangement_ = Arrangement::oneLine;
};

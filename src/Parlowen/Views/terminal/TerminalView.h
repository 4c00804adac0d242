#pragma once
// One session's terminal on screen: a VTE terminal whose every send (keys,
// pastes, its replies to queries, focus reports) leaves through onSend, and
// whose grid changes are told through onResize. On top of VTE it holds back
// the replies to a replay, turns wheel and touchpad scrolling over an
// agent's full-screen interface into accelerated mouse reports, pastes for
// the store (bracketed when asked), and copies, pastes and opens links from
// the keyboard and mouse, and has a right-click menu of Copy, Paste and
// Select All.
//
// The session store owns one per session through SessionTerminal; a
// TerminalContainer borrows it to show it. Where VTE could not be loaded it
// shows why in the terminal's place (TerminalUnavailable), takes no input
// and draws nothing fed, and the app goes on. Main thread only.

#include "Model/SessionTerminal.h"
#include "Model/TerminalInputModes.h"
#include "Model/WheelGesture.h"
#include "Views/kit/ContextMenu.h"
#include "Views/terminal/TerminalUnavailable.h"
#include "base/ScopedConnection.h"

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/widget.h>

#include <memory>
#include <string>

typedef struct _VteTerminal VteTerminal;

class TerminalView : public Gtk::Widget, public SessionTerminal {
 public:
  /// A terminal of `grid` cells, drawn in `fontSize`-pixel Monospace.
  TerminalView(TerminalSize grid, double fontSize);
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  void feed(std::string_view bytes) override;
  void feedReplay(std::string_view bytes) override;
  bool replaying() const override { return pendingReplayAnswers_ > 0; }
  void reset() override;
  void resize(TerminalSize size) override;
  TerminalSize size() const override;
  bool inWindow() const override;
  bool bracketedPaste() const override { return modes_.bracketedPaste(); }
  void paste(std::string_view text, bool bracketed) override;
  void setFontSize(double points) override;
  void setScrollSpeed(double speed) override;
  void setScrollSensitivity(double sensitivity) override;
  void setIsAgent(bool isAgent) override { isAgent_ = isAgent; }
  void focus() override;
  void detach() override;

  /// Copies the selection to the clipboard.
  void copy();
  /// Pastes the clipboard's text, bracketed when the program asked for it.
  void pasteClipboard();
  /// Selects everything on screen and in the scrollback.
  void selectAll();

  /// The right-click menu open now, if any.
  Gtk::PopoverMenu* openMenu() const { return menu_.menu(); }

  /// Opens a link the user Ctrl+clicked (http and https only). By default
  /// the desktop's browser; tests replace it.
  std::function<void(const std::string& uri)> onOpenLink;

  /// The font size drawn, after limits.
  double fontSize() const { return fontSize_; }
  double scrollSpeed() const { return scrollSpeed_; }
  double scrollSensitivity() const { return scrollSensitivity_; }
  const TerminalInputModes& inputModes() const { return modes_; }
  /// The VTE terminal; null where VTE could not be loaded.
  VteTerminal* terminal() const { return terminal_; }
  /// Names the terminal for assistive technologies after its session.
  void setAccessibleName(const std::string& name);
  /// The terminal as a widget: what takes the keyboard focus (without VTE,
  /// the reason shown).
  Gtk::Widget& terminalWidget() const { return *terminalWidget_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void showUnavailable(const std::string& why);
  /// The child shown: the terminal, or why there is none.
  Gtk::Widget& shown() const;
  static void onCommit(VteTerminal* terminal, const char* text, unsigned size, gpointer self);
  static void onMap(GtkWidget* terminal, gpointer self);
  void commit(std::string_view bytes);
  void pasteClipboardText(const Glib::RefPtr<Gio::AsyncResult>& result);
  void send(std::string_view bytes);
  void checkGrid();
  void applyColours();
  void installKeys();
  void installWheel();
  void installLinks();
  void installMenu();
  void installMiddlePaste();
  void openMenuAt(double x, double y);
  bool handleKey(unsigned keyval, Gdk::ModifierType state, bool modifier);
  bool onScroll(double dx, double dy);
  bool reportWheel(double dy);
  bool keepFromProgram(double dy);
  WheelEvent currentWheelEvent(double dy) const;
  std::pair<int, int> pointerCell() const;
  double cellHeight() const;
  bool scrollScrollback(double dy);
  bool moveScrollback(double dy);
  void logWheel(double dy, bool precise, int reports, int lines) const;
  std::string linkAt(double x, double y) const;

  VteTerminal* terminal_ = nullptr;  // our child widget, owned through GTK
  Gtk::Widget* terminalWidget_ = nullptr;
  std::unique_ptr<TerminalUnavailable> unavailable_;  // only without VTE
  TerminalInputModes modes_;
  WheelGesture wheel_;
  TerminalSize grid_;
  int pendingReplayAnswers_ = 0;
  /// The last bytes fed, up to one UTF-8 character's length.
  std::string fedTail_;
  double fontSize_ = 13;
  double scrollSpeed_ = 1;
  double scrollSensitivity_ = 1;
  double scrollbackCarry_ = 0;
  double pointerX_ = 0;
  double pointerY_ = 0;
  bool isAgent_ = false;
  std::string accessibleName_;
  Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
  ContextMenu menu_;
  ScopedConnection appearanceConnection_;
};

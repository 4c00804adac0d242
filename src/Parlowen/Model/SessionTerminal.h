#pragma once
// One session's terminal as the session store sees it. The store keeps one per
// session (created through a SessionTerminalFactory), feeds it the host's output
// and replays, and sends what it emits to the host. The GTK view implements it;
// tests use a fake. Main thread only.

#include <functional>
#include <memory>
#include <string_view>

struct TerminalSize {
  int cols = 120;
  int rows = 40;

  bool operator==(const TerminalSize&) const = default;
};

class SessionTerminal {
 public:
  virtual ~SessionTerminal() = default;

  /// Bytes for the session's program: typed keys, pastes, the terminal's
  /// replies to queries. Set by the store.
  std::function<void(std::string_view bytes)> onSend;
  /// The user gave the terminal something for the program (a key other than
  /// a modifier, a paste, a middle-click paste), before what it sends; not
  /// the terminal's own replies. Set by the store.
  std::function<void()> onInput;
  /// The grid changed to this size. Set by the store.
  std::function<void(TerminalSize size)> onResize;

  /// Host output, shown as it comes.
  virtual void feed(std::string_view bytes) = 0;
  /// A replay: shown like output, but whatever the terminal answers to the
  /// replayed bytes never reaches onSend, however late it parses them.
  virtual void feedReplay(std::string_view bytes) = 0;
  /// Whether replies to a replay are still being held back.
  virtual bool replaying() const = 0;
  /// Back to the initial state, after whatever was fed before.
  virtual void reset() = 0;

  virtual void resize(TerminalSize size) = 0;
  virtual TerminalSize size() const = 0;
  /// Whether the terminal is on screen in a window now.
  virtual bool inWindow() const = 0;

  /// Whether the program asked for bracketed paste (mode 2004).
  virtual bool bracketedPaste() const = 0;
  /// Sends `text` through onSend, wrapped in ESC[200~ ... ESC[201~ when
  /// `bracketed`. Adds no carriage return.
  virtual void paste(std::string_view text, bool bracketed) = 0;

  virtual void setFontSize(double points) = 0;
  /// Wheel lines per notch over the agent's full-screen interface.
  virtual void setScrollSpeed(double speed) = 0;
  /// Scrollback lines per notch on the normal screen (at least 0.05).
  virtual void setScrollSensitivity(double sensitivity) = 0;
  /// Agent sessions turn the wheel into mouse reports; shells do not.
  virtual void setIsAgent(bool isAgent) = 0;

  virtual void focus() = 0;
  /// Takes the terminal out of whatever shows it.
  virtual void detach() = 0;
};

class SessionTerminalFactory {
 public:
  virtual ~SessionTerminalFactory() = default;
  virtual std::shared_ptr<SessionTerminal> make(TerminalSize size, double fontSize) = 0;
};

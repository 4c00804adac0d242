#include "Store/SessionTerminals.h"

#include "Store/SessionStore.h"

#include <algorithm>

std::shared_ptr<SessionTerminal> SessionTerminals::view(const Uuid& id) {
  if (auto cached = terminals_.find(id); cached != terminals_.end()) return cached->second;
  TerminalSize size = defaultSize;
  for (const auto& [otherId, other] : terminals_) {
    if (other->inWindow()) {
      size = other->size();
      break;
    }
  }
  std::shared_ptr<SessionTerminal> terminal = store_.context().terminalFactory->make(size, *store_.fontSize);
  terminal->setScrollSpeed(*store_.scrollSpeed);
  terminal->setScrollSensitivity(std::max(*store_.scrollSpeed, smallestScrollSensitivity));
  const SessionRecord* owner = store_.record(id);
  terminal->setIsClaude(owner != nullptr && !owner->isTerminal());
  wire(id, *terminal);
  terminals_.emplace(id, terminal);
  // Why the session ended, once the host that kept its output is gone; a
  // replay from a host that still has it starts with a reset.
  if (owner != nullptr && owner->endNotice) terminal->feedReplay(*owner->endNotice);
  return terminal;
}

void SessionTerminals::wire(const Uuid& id, SessionTerminal& terminal) {
  std::weak_ptr<SessionStore> weak = store_.weak_from_this();
  terminal.onSend = [weak, id](std::string_view bytes) {
    if (auto self = weak.lock()) self->sendInput(id, bytes);
  };
  terminal.onResize = [weak, id](TerminalSize size) {
    if (auto self = weak.lock()) self->sendResize(id, size);
  };
}

std::shared_ptr<SessionTerminal> SessionTerminals::find(const Uuid& id) const {
  auto cached = terminals_.find(id);
  return cached != terminals_.end() ? cached->second : nullptr;
}

void SessionTerminals::drop(const Uuid& id) {
  auto cached = terminals_.find(id);
  if (cached == terminals_.end()) return;
  std::shared_ptr<SessionTerminal> terminal = cached->second;
  terminals_.erase(cached);
  terminal->detach();
}

void SessionTerminals::setFontSize(double size) {
  for (const auto& [id, terminal] : terminals_) terminal->setFontSize(size);
}

void SessionTerminals::setScrollSpeed(double speed) {
  for (const auto& [id, terminal] : terminals_) {
    terminal->setScrollSpeed(speed);
    terminal->setScrollSensitivity(std::max(speed, smallestScrollSensitivity));
  }
}

TerminalSize SessionTerminals::visibleSize(const std::optional<Uuid>& selected) const {
  if (selected) {
    auto cached = terminals_.find(*selected);
    if (cached != terminals_.end() && cached->second->inWindow()) return cached->second->size();
  }
  return defaultSize;
}

void SessionTerminals::shown(const Uuid& id) {
  if (!pendingRedraw_.contains(id)) return;
  auto cached = terminals_.find(id);
  if (cached == terminals_.end() || !cached->second->inWindow()) return;
  pendingRedraw_.erase(id);
  const TerminalSize size = cached->second->size();
  // Two size changes in a row make the program draw its whole screen again.
  store_.sendResize(id, {size.cols, std::max(size.rows - 1, 1)});
  std::weak_ptr<SessionStore> weak = store_.weak_from_this();
  store_.context().clock->after(redrawDelay, [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    if (auto terminal = self->terminals_.find(id)) self->sendResize(id, terminal->size());
  });
}

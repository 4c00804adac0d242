#include "Store/SessionTerminals.h"

#include "Store/SessionHostLink.h"
#include "Store/SessionRecords.h"
#include "Store/StoreContext.h"
#include "Store/StoreTexts.h"

#include <algorithm>

SessionTerminals::SessionTerminals(SessionRecords& records, const StoreContext& context, SessionHostLink& link)
    : records_(records),
      context_(context),
      link_(link),
      wrote_(link.wrote.connect([this](const Uuid& id, std::string_view bytes) { feed(id, bytes); })),
      replayed_(link.replayed.connect([this](const HostMessage::Replay& replay) { this->replay(replay); })) {}

std::shared_ptr<SessionTerminal> SessionTerminals::view(const Uuid& id) {
  if (auto cached = terminals_.find(id); cached != terminals_.end()) return cached->second;
  TerminalSize size = defaultSize;
  for (const auto& [otherId, other] : terminals_) {
    if (other->inWindow()) {
      size = other->size();
      break;
    }
  }
  std::shared_ptr<SessionTerminal> terminal = context_.terminalFactory->make(size, fontSize_);
  terminal->setScrollSpeed(scrollSpeed_);
  terminal->setScrollSensitivity(std::max(scrollSpeed_, smallestScrollSensitivity));
  const SessionRecord* owner = records_.record(id);
  terminal->setIsAgent(owner != nullptr && !owner->isTerminal());
  wire(id, *terminal);
  terminals_.emplace(id, terminal);
  // Why the session ended, once the host that kept its output is gone; a
  // replay from a host that still has it starts with a reset.
  if (owner != nullptr && owner->endNotice) terminal->feedReplay(*owner->endNotice);
  return terminal;
}

void SessionTerminals::wire(const Uuid& id, SessionTerminal& terminal) {
  std::weak_ptr<SessionRecords> owner = records_.lifetime();
  terminal.onSend = [this, owner, id](std::string_view bytes) {
    if (auto alive = owner.lock()) link_.sendInput(id, bytes);
  };
  terminal.onResize = [this, owner, id](TerminalSize size) {
    if (auto alive = owner.lock()) link_.sendResize(id, size);
  };
  terminal.onInput = [this, owner, id] {
    if (auto alive = owner.lock()) tellIfKeysGoNowhere(id);
  };
}

std::string_view SessionTerminals::whyKeysGoNowhere(const Uuid& id) const {
  const SessionRecord* record = records_.record(id);
  if (record == nullptr) return {};
  if (record->state == SessionState::exited) return StoreTexts::endedKeyNotice;
  // The link is lost, taken by another client or not made yet: what the
  // terminal sends is dropped until it is back.
  if (!link_.connected()) return StoreTexts::unlinkedKeyNotice;
  return {};
}

// In the terminal's own place, where the user looks while typing; written
// only on screen, never sent.
void SessionTerminals::tellIfKeysGoNowhere(const Uuid& id) {
  const std::string_view why = whyKeysGoNowhere(id);
  if (why.empty()) {
    toldNowhere_.erase(id);
    return;
  }
  auto told = toldNowhere_.find(id);
  if (told != toldNowhere_.end() && told->second == why) return;
  toldNowhere_[id] = why;
  if (auto terminal = find(id)) terminal->feed("\r\n\x1b[1m" + std::string(why) + "\x1b[0m\r\n");
}

void SessionTerminals::feed(const Uuid& id, std::string_view bytes) { view(id)->feed(bytes); }

void SessionTerminals::replay(const HostMessage::Replay& replay) {
  std::shared_ptr<SessionTerminal> terminal = view(replay.id);
  terminal->reset();
  if (replay.cols && replay.rows) {
    terminal->resize({static_cast<int>(*replay.cols), static_cast<int>(*replay.rows)});
  }
  // The terminal holds back its answers to queries in the replayed bytes,
  // however late it parses them: the program asked them long ago.
  terminal->feedReplay(std::string_view(reinterpret_cast<const char*>(replay.data.data()), replay.data.size()));
  awaitRedraw(replay.id);
  shown(replay.id);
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
  toldNowhere_.erase(id);
  terminal->detach();
}

void SessionTerminals::setFontSize(double size) {
  fontSize_ = size;
  for (const auto& [id, terminal] : terminals_) terminal->setFontSize(size);
}

void SessionTerminals::setScrollSpeed(double speed) {
  scrollSpeed_ = speed;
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
  link_.sendResize(id, {size.cols, std::max(size.rows - 1, 1)});
  std::weak_ptr<SessionRecords> owner = records_.lifetime();
  context_.clock->after(redrawDelay, [this, owner, id] {
    auto alive = owner.lock();
    if (!alive) return;
    if (auto terminal = find(id)) link_.sendResize(id, terminal->size());
  });
}

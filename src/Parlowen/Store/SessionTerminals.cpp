// The store's terminals: one per session, wired to the host.
#include "Store/SessionStore.h"

#include <algorithm>

std::shared_ptr<SessionTerminal> SessionStore::terminalView(const Uuid& id) {
  if (auto cached = terminals.find(id); cached != terminals.end()) return cached->second;
  TerminalSize size = defaultTerminalSize;
  for (const auto& [otherId, other] : terminals) {
    if (other->inWindow()) {
      size = other->size();
      break;
    }
  }
  std::shared_ptr<SessionTerminal> terminal = context_.terminalFactory->make(size, *fontSize);
  terminal->setScrollSpeed(*scrollSpeed);
  terminal->setScrollSensitivity(std::max(*scrollSpeed, smallestScrollSensitivity));
  const SessionRecord* owner = record(id);
  terminal->setIsClaude(owner != nullptr && !owner->isTerminal());
  wireTerminal(id, *terminal);
  terminals.emplace(id, terminal);
  return terminal;
}

void SessionStore::wireTerminal(const Uuid& id, SessionTerminal& terminal) {
  std::weak_ptr<SessionStore> weak = weak_from_this();
  terminal.onSend = [weak, id](std::string_view bytes) {
    if (auto self = weak.lock()) self->sendInput(id, bytes);
  };
  terminal.onResize = [weak, id](TerminalSize size) {
    if (auto self = weak.lock()) self->sendResize(id, size);
  };
}

void SessionStore::sendInput(const Uuid& id, std::string_view bytes) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += inputChunkSize) {
    if (!client) return;
    std::string_view chunk = bytes.substr(offset, inputChunkSize);
    client->send(ClientMessage::Input{id, Bytes(chunk.begin(), chunk.end())});
  }
}

void SessionStore::sendResize(const Uuid& id, TerminalSize size) {
  if (client) client->send(ClientMessage::Resize{id, size.cols, size.rows});
}

bool SessionStore::runningInHost(const Uuid& id) const {
  if (!client || !client->connected()) return false;
  auto info = hostSessions.find(id);
  return info != hostSessions.end() && info->second.running;
}

void SessionStore::terminalShown(const Uuid& id) {
  if (!pendingRedraw.contains(id)) return;
  auto cached = terminals.find(id);
  if (cached == terminals.end() || !cached->second->inWindow()) return;
  pendingRedraw.erase(id);
  const TerminalSize size = cached->second->size();
  // Two size changes in a row make the program draw its whole screen again.
  sendResize(id, {size.cols, std::max(size.rows - 1, 1)});
  std::weak_ptr<SessionStore> weak = weak_from_this();
  context_.clock->after(redrawDelay, [weak, id] {
    auto self = weak.lock();
    if (!self) return;
    auto terminal = self->terminals.find(id);
    if (terminal != self->terminals.end()) self->sendResize(id, terminal->second->size());
  });
}

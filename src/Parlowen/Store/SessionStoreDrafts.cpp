// Drafts and review comments: text kept with a session until it is pasted
// into the session's terminal. Text leaves only when it can arrive: the
// session must be running in the host, else it stays and the user is told.
#include "Store/SessionStore.h"

#include "Model/BracketedPaste.h"
#include "Store/StoreParts.h"
#include "Store/StoreTexts.h"
#include "base/UnicodeText.h"
#include "review/ReviewMessage.h"

#include <algorithm>

// Blank or whitespace-only text is dropped without touching the store. The drafts list is created
// on the first draft. The store is saved only when updateRecord reports that a record with this id
// was found.
void SessionStore::addDraftNow(const Uuid& id, const std::string& text) {
  std::string draft = UnicodeText::trimmed(text);
  if (draft.empty()) return;
  const bool found = updateRecord(id, [&](SessionRecord& record) {
    if (!record.drafts) record.drafts.emplace();
    record.drafts->push_back(std::move(draft));
  });
  if (found) save();
}

// The index is checked against the current list before any edit, so an unknown id, no drafts, or
// an index that is negative or too large changes nothing and saves nothing. When the last draft
// goes, the optional is reset rather than left as an empty list: one draft at index 0 leaves
// drafts empty, so it is reset.
void SessionStore::removeDraftNow(const Uuid& id, std::int64_t index) {
  const SessionRecord* owner = record(id);
  if (owner == nullptr || !owner->drafts || index < 0 || index >= static_cast<std::int64_t>(owner->drafts->size())) {
    return;
  }
  updateRecord(id, [&](SessionRecord& record) {
    record.drafts->erase(record.drafts->begin() + index);
    if (record.drafts->empty()) record.drafts.reset();
  });
  save();
}

// Returns true only when the draft was pasted and removed. An exited or archived session refuses
// silently. A session not running in the host gets an alert, and the draft stays where it was.
bool SessionStore::insertDraftNow(const Uuid& id, std::int64_t index) {
  const SessionRecord* owner = record(id);
  if (owner == nullptr || !owner->drafts || index < 0 || index >= static_cast<std::int64_t>(owner->drafts->size())) {
    return false;
  }
  if (owner->state == SessionState::exited || owner->isArchived()) return false;
  if (!runningInHost(id)) {
    context_.questions->alert(std::string(StoreTexts::draftNotInsertedMessage),
                              std::string(StoreTexts::notRunningInformative));
    return false;
  }
  // The paste reads the draft through owner before removeDraftNow erases it; removing first would
  // leave the index pointing at the next draft or past the end.
  pasteInto(*owner, (*owner->drafts)[static_cast<std::size_t>(index)]);
  removeDraftNow(id, index);
  return true;
}

// The id and kind are copied out first. The text is cleaned by BracketedPaste before it reaches
// the terminal.
void SessionStore::pasteInto(const SessionRecord& session, std::string_view text) {
  // Taken before the terminal is made: the record is not looked at again.
  const Uuid id = session.id;
  const bool isTerminal = session.isTerminal();
  const std::string cleaned = BracketedPaste::cleaned(text);
  std::shared_ptr<SessionTerminal> terminal = terminalView(id);
  // The agent always reads a paste bracketed; a shell only once it asked.
  terminal->paste(cleaned, !isTerminal || terminal->bracketedPaste());
  // The edit lambda returns whether it changed anything. Only a placement currently on changes is
  // switched to terminal; a missing entry or any other placement is left alone.
  reviewPlacement.edit([&](std::map<Uuid, ReviewPlacement>& placements) {
    auto placement = placements.find(id);
    if (placement == placements.end() || placement->second != ReviewPlacement::changes) return false;
    placement->second = ReviewPlacement::terminal;
    return true;
  });
  // The focus runs after a zero delay, so it comes after the current call returns. Through the
  // weak pointer, a terminal dropped in the meantime is simply skipped.
  std::weak_ptr<SessionTerminal> weak = terminal;
  context_.clock->after(Seconds(0), [weak] {
    if (auto shown = weak.lock()) shown->focus();
  });
}

// Unlike drafts, the comment is stored as given, with no trimming or blank check.
void SessionStore::addReviewCommentNow(const Uuid& id, const ReviewComment& comment) {
  const bool found = updateRecord(id, [&](SessionRecord& record) {
    if (!record.reviewComments) record.reviewComments.emplace();
    record.reviewComments->push_back(comment);
  });
  if (found) save();
}

// Every comment carrying commentId is erased. The store is saved whenever a comments list exists,
// even if no comment matched.
void SessionStore::deleteReviewCommentNow(const Uuid& id, const Uuid& commentId) {
  const SessionRecord* owner = record(id);
  if (owner == nullptr || !owner->reviewComments) return;
  updateRecord(id, [&](SessionRecord& record) {
    std::erase_if(*record.reviewComments, [&](const ReviewComment& comment) { return comment.id == commentId; });
    if (record.reviewComments->empty()) record.reviewComments.reset();
  });
  save();
}

// Text that is blank after trimming deletes the comment instead. Otherwise the untrimmed text is
// stored. An unknown commentId returns before any edit or save.
void SessionStore::updateReviewCommentNow(const Uuid& id, const Uuid& commentId, const std::string& text) {
  if (UnicodeText::trimmed(text).empty()) {
    deleteReviewComment(id, commentId);
    return;
  }
  const SessionRecord* owner = record(id);
  if (owner == nullptr || !owner->reviewComments) return;
  const auto& comments = *owner->reviewComments;
  if (std::none_of(comments.begin(), comments.end(), [&](const ReviewComment& c) { return c.id == commentId; })) {
    return;
  }
  updateRecord(id, [&](SessionRecord& record) {
    for (ReviewComment& comment : *record.reviewComments) {
      if (comment.id == commentId) comment.text = text;
    }
  });
  save();
}

// Terminal sessions never take a review. A review needs at least one comment, and
// ReviewMessage::canSend must accept the session's state and archived flag.
bool SessionStore::sendReviewNow(const Uuid& id, bool submit) {
  const SessionRecord* owner = record(id);
  if (owner == nullptr || owner->isTerminal() || !owner->reviewComments || owner->reviewComments->empty() ||
      !ReviewMessage::canSend(owner->state, owner->isArchived())) {
    return false;
  }
  if (!runningInHost(id)) {
    context_.questions->alert(std::string(StoreTexts::reviewNotSentMessage),
                              std::string(StoreTexts::notRunningInformative));
    return false;
  }
  // The message is built from owner's comments here, before the updateRecord below clears them.
  pasteInto(*owner, ReviewMessage::text(*owner->reviewComments));
  if (submit) {
    std::weak_ptr<SessionStore> weak = weak_from_this();
    context_.clock->after(reviewReturnDelay, [weak, id] {
      auto self = weak.lock();
      if (!self) return;
      const SessionRecord* now = self->record(id);
      // The session may have stopped or asked something meanwhile.
      if (now == nullptr || !ReviewMessage::canSend(now->state, now->isArchived())) return;
      // A carriage return is sent as a separate input after the delay, as if Enter were pressed on
      // the pasted text.
      self->parts_->link.sendInput(id, "\r");
    });
  }
  // Comments are cleared as soon as they are pasted, whether or not submit is set. The delayed
  // return needs only the id.
  updateRecord(id, [](SessionRecord& record) { record.reviewComments.reset(); });
  save();
  return true;
}

void SessionStore::relocateReviewComments(const Uuid& id, const ReviewDiff& diff,
                                          const ReviewLoader::Relocated* ready) {
  const SessionRecord* owner = record(id);
  if (owner == nullptr || !owner->reviewComments) return;
  // A comment added, edited or deleted since the load began is not in the
  // relocation made on the worker: then it is made again here.
  std::vector<ReviewComment> relocated = ready != nullptr && ready->from == *owner->reviewComments
                                             ? ready->to
                                             : ReviewComment::relocatedAll(*owner->reviewComments, diff.files);
  // When relocation moves nothing, the record is left as it is and no save happens.
  if (relocated == *owner->reviewComments) return;
  updateRecord(id, [&](SessionRecord& record) { record.reviewComments = std::move(relocated); });
  save();
}

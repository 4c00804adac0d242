/*
 * Counts the session's saved review comments and adds one for an open draft that has text. From
 * that count it derives whether the bar can send, whether the session is waiting for the user, and
 * the bar's label.
 */
#include "Reviewing/ReviewSendBar.h"

#include "Reviewing/ReviewTexts.h"
#include "records/SessionState.h"

SendBarState SendBarState::of(const SessionRecord* session, const ReviewCommenting& commenting) {
  SendBarState out;
  if (session != nullptr && session->reviewComments) out.count = session->reviewComments->size();
  const auto& open = *commenting.target;
  // An open edit is of a comment already counted.
  if (open && open->isDraft() && commenting.hasText()) ++out.count;
  // Sending needs at least one comment and a live session record whose state and archive flag
  // ReviewMessage allows.
  out.enabled = out.count > 0 && session != nullptr && ReviewMessage::canSend(session->state, session->isArchived());
  out.waiting = session != nullptr && session->state == SessionState::needsYou;
  out.label = ReviewTexts::sendBarLabel(out.count);
  return out;
}

#pragma once
// The session store's parts, made together so each can be handed the ones
// below it that it uses: the host link, the terminals, the status poll, the
// link refresh and the folder probe and locator. Each gets the narrow interfaces it uses
// (SessionRecords, HostLinkOwner, PollOwner), never the store. Only the
// store's own files include this; the store holds it behind a forward
// declaration.
//
// Owner: SessionStore (one). Context: the main thread only.

#include "Store/FolderLocator.h"
#include "Store/FolderProbe.h"
#include "Store/LinkRefresh.h"
#include "Store/SessionHostLink.h"
#include "Store/SessionTerminals.h"
#include "Store/StatusPoll.h"

struct StoreParts {
  StoreParts(SessionRecords& records, const StoreContext& context, HostLinkOwner& linkOwner, PollOwner& pollOwner,
             StatusPoll::Outputs pollOutputs, LinkRefresh::Outputs refreshOutputs)
      : link(records, context, linkOwner),
        terminals(records, context, link),
        statusPoll(records, context, pollOwner, pollOutputs, link),
        linkRefresh(records, context, refreshOutputs, statusPoll),
        folderProbe(records),
        folderLocator(records, folderProbe) {}
  StoreParts(const StoreParts&) = delete;
  StoreParts& operator=(const StoreParts&) = delete;

  // Each uses only the ones before it, and hears from them through their
  // signals: the link says what the host said, the terminals and the poll
  // listen, and the link refresh listens to the poll. A listener is made
  // after what it listens to, so it ends first.
  SessionHostLink link;
  SessionTerminals terminals;
  StatusPoll statusPoll;
  LinkRefresh linkRefresh;
  FolderProbe folderProbe;
  FolderLocator folderLocator;
};

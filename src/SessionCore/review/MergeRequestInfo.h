#pragma once
// What is known of one GitLab merge request behind a link named in a
// conversation: its state, title and draft flag, and when it was last looked
// up. A value record; the session store keeps one per link in the state file,
// refreshes it when stale by running `glab api --hostname <host> <path>` with
// the request built here, and reads the reply with fromApiReply. Every
// operation is a pure function, safe on any thread.

#include "base/Date.h"
#include "base/Json.h"

#include <optional>
#include <string>
#include <string_view>

struct MergeRequestInfo {
  enum class State { opened, merged, closed };

  State state = State::opened;
  std::string title;
  std::optional<bool> draft;
  /// When the last successful lookup finished; absent until the store sets it.
  std::optional<Date> checkedAt;

  bool operator==(const MergeRequestInfo&) const = default;

  /// Reads a GitLab merge-request reply. Anything but an object with a known
  /// "state" string gives nothing; a "title" or "draft" of another type gives
  /// the empty title or no draft flag.
  static std::optional<MergeRequestInfo> fromApiReply(std::string_view reply);

  /// True when the cached answer is older than 10 minutes for an open request
  /// or a day for a merged or closed one, or was never looked up.
  bool needsRefresh(Date now) const;
  /// The time after which the cached answer needs a refresh; none when it
  /// was never looked up.
  std::optional<Date> staleAfter() const;

  /// The GitLab API request for a merge-request link.
  struct ApiRequest {
    std::string host;
    std::string path;
    bool operator==(const ApiRequest&) const = default;
  };

  /// The request that fetches the merge request a link names, or nothing when
  /// the link names none. Both values end up on glab's command line, so a link
  /// whose host is not a plain host name or address, or whose merge-request
  /// part holds a "." or ".." segment, gives nothing, and every character of
  /// the path outside letters, marks, digits and "-._~" (bar the separating
  /// slashes after the number) is percent-encoded.
  static std::optional<ApiRequest> apiRequest(std::string_view link);
};

std::string_view toString(MergeRequestInfo::State state);

template <>
struct Json::Codec<MergeRequestInfo::State> {
  static MergeRequestInfo::State read(const Value& value);
  static Value write(MergeRequestInfo::State state) { return std::string(toString(state)); }
};

template <>
struct Json::Codec<MergeRequestInfo> {
  static MergeRequestInfo read(const Value& value);
  static Value write(const MergeRequestInfo& info);
};

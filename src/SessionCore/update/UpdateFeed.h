#pragma once
// Reads the update feed, a JSON object such as
//   {"version": "1.3", "url": "Parlowen-1.3.zip", "notes": "...", "signature": "<base64>"}
// where "url" may be relative to the feed's own address. Pure functions of
// their arguments, on plain bytes from the network; any thread.

#include "update/UpdateInfo.h"

#include <optional>
#include <string>
#include <string_view>

namespace UpdateFeed {

/// The offer in `document`, its url resolved against `feedURL`; nothing when
/// the document is not such an object (a missing or mistyped member, a version
/// that does not read, an archive address that is not http or https).
std::optional<UpdateInfo> parse(std::string_view document, std::string_view feedURL);

/// The offer only when it is newer than `running`; nothing when `running`
/// does not read as a version.
std::optional<UpdateInfo> newer(std::string_view running, std::string_view document, std::string_view feedURL);

/// `text` trimmed, when it is an http or https address with a host.
std::optional<std::string> feedURL(const std::optional<std::string>& text);

}  // namespace UpdateFeed

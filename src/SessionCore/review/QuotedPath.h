#pragma once
// File names as git means them. git writes a name that holds a double quote,
// a backslash or a control character (and, unless core.quotePath is off, a
// byte above 0x7F) in C quotes: "new\"line.txt", "tab\there", "\303\251".
// These read such a name back; a name git left bare comes back as it is.
// Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace QuotedPath {

/// The quoted name at the start of `text`, decoded, with `text` moved past
/// its closing quote. Absent, and `text` untouched, when `text` does not
/// start with a well-formed quoted name.
std::optional<std::string> take(std::string_view& text);

/// `text` as one name: decoded when it is exactly one quoted name, else as
/// it is. Bytes a quote decodes to that are not UTF-8 are shown as U+FFFD.
std::string unquoted(std::string_view text);

/// The second name of a "diff --git <a/old> <b/new>" line (`rest` follows
/// "diff --git "), without its "b/". A bare pair of names is split at the
/// last " b/": a bare name never holds a quote, so only a quoted name may.
std::string newPathOfDiffLine(std::string_view rest);

}  // namespace QuotedPath

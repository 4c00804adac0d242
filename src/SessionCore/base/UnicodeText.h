#pragma once
// Text helpers for what users read: counting and cutting by user-perceived
// characters (extended grapheme clusters, through ICU), and trimming
// Unicode white space. Stateless; safe on any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace UnicodeText {

/// Number of user-perceived characters in `text` (UTF-8).
std::size_t characterCount(std::string_view text);

/// The first `count` user-perceived characters of `text` (all of it when it
/// has no more).
std::string prefix(std::string_view text, std::size_t count);

/// `text` without white space and line breaks at either end.
std::string trimmed(std::string_view text);

/// `text` without the characters at either end for which `drop` holds. A
/// byte that does not decode reaches `drop` as a negative value.
std::string_view trimmedWhere(std::string_view text, bool (*drop)(char32_t));

}  // namespace UnicodeText

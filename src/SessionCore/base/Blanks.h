#pragma once
// Blank characters at the ends of short texts: what a user typed into a
// one-line field, a value read from a feed, a program's output. ASCII only,
// byte by byte; a text's Unicode spaces are UnicodeText's.

#include <string>
#include <string_view>

namespace Blanks {

/// What a typed name may carry at its ends; a line break in it is the
/// user's and stays.
inline constexpr std::string_view spacesAndTabs = " \t";
/// ASCII white space, line breaks included: what ends a program's output.
inline constexpr std::string_view asciiWhiteSpace = " \t\n\r\v\f";

/// `text` without the characters of `blanks` at either end.
std::string trimmed(std::string_view text, std::string_view blanks = spacesAndTabs);
/// Whether `text` holds nothing but characters of `blanks` (or nothing).
bool isBlank(std::string_view text, std::string_view blanks = spacesAndTabs);

}  // namespace Blanks

#pragma once
// Text from git, files and users made safe to hand to a text layout: no
// control character, line or paragraph separator, bidi control or invisible
// character reaches it raw, so a line can neither break a row in two,
// reorder its neighbours, pass for another nor play terminal tricks. The one
// rule for every text from outside the app drawn anywhere: names of files,
// folders, branches and groups, session titles, prompts, drafts, link
// titles, git's messages. C0 controls show as their Control Pictures (U+2400
// on), every other one as U+FFFD. Very long lines are cut for display; the
// data keeps them whole. Stateless; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace DisplayText {

/// Longest run of characters (code points) a row lays out.
inline constexpr std::size_t maxCharacters = 10000;

struct Options {
  bool keepTab = false;       // diff lines keep their indentation
  bool keepLineFeed = false;  // comment texts are several lines on purpose
};

/// `text` with every mark replaced as above, and past maxCharacters cut with
/// "… N more characters". Ill-formed UTF-8 shows as U+FFFD.
std::string shown(std::string_view text, Options options = {});

}  // namespace DisplayText

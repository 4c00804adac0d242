#pragma once
// Text from git, files and users made safe to hand to a text layout: no
// control character, line or paragraph separator, bidi control or invisible
// character reaches it raw, so a line can neither break a row in two,
// reorder its neighbours, pass for another nor play terminal tricks. The one
// rule for every text from outside the app drawn anywhere: names of files,
// folders, branches and groups, session titles, prompts, drafts, link
// titles, git's messages. C0 controls show as their Control Pictures (U+2400
// on), every other one as U+FFFD.
//
// Invisible means what Unicode says draws nothing: every format character
// (general category Cf) and every Default_Ignorable_Code_Point (joiners,
// variation selectors, tags, fillers, and the code points kept for more of
// them), from the ICU the app runs with, and the Hangul fillers, which are
// letters that draw nothing whichever Unicode version ICU carries. Three of
// them stay where a script or an emoji needs them and they change what is
// drawn: the zero-width joiner between two emoji (woman, joiner, laptop:
// one picture), U+FE0F after an emoji (its colour form, and a keycap), and the
// joiners where internationalised domain names allow them (RFC 5892
// appendix A: the non-joiner between two letters it keeps from joining, as
// in Persian, and either one after a virama). Anywhere else, "ma\u200Din"
// would pass for "main".
//
// Very long lines are cut for display; the data keeps them whole.
// Stateless; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace DisplayText {

/// Longest run of characters (code points) a row lays out.
inline constexpr std::size_t maxCharacters = 10000;

struct Options {
  bool keepTab = false;       // diff lines keep their indentation
  bool keepLineFeed = false;  // comment texts are several lines on purpose
  /// A path ("src/app.c"): its parts read in their order, left to right,
  /// whatever their own direction, where a right-to-left part beside
  /// another would otherwise swap places with it ("src/אב/גד" laid out as
  /// "src/גד/אב"). A left-to-right mark (U+200E) goes before the path,
  /// after each "/" and after the path, so each part keeps its own
  /// direction inside and none reaches past a "/" or the path's end.
  /// Marks of the app's own, to draw only: names for assistive
  /// technologies take the path without this.
  bool path = false;
};

/// The mark Options::path puts between a path's parts.
inline constexpr std::string_view leftToRightMark = "\u200E";

/// `text` with every mark replaced as above, and past maxCharacters cut with
/// "… N more characters". Ill-formed UTF-8 shows as U+FFFD.
std::string shown(std::string_view text, Options options = {});

}  // namespace DisplayText

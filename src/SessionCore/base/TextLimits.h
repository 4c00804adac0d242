#pragma once
// How many user-perceived characters the texts the app takes from outside
// files may hold. Each is cut to its limit where it is read, so no file can
// make the app keep, save or lay out more. Constants only.

#include <cstddef>

namespace TextLimits {

/// A session's title, as the agent's transcript or status file gives it.
inline constexpr std::size_t titleCharacters = 200;

/// A prompt, and the agent's note of the last one.
inline constexpr std::size_t promptCharacters = 2000;

/// The last prompts of a session as the app keeps them: a burst of ten
/// prompts of the longest kind.
inline constexpr std::size_t lastPromptCharacters = 10 * promptCharacters;

/// The first line of the first prompt, a title when nothing else names the
/// session.
inline constexpr std::size_t firstPromptCharacters = 120;

/// What a session that ended early had shown, kept as the reason it ended:
/// a few notices, never a program's full screen.
inline constexpr std::size_t endNoticeCharacters = 4096;

}  // namespace TextLimits

#pragma once
// How the session list groups its rows: by project and worktree, or by
// session state. Stored in the defaults as "worktree" or "status"; any other
// text reads as worktree.

#include <string_view>

enum class GroupMode { worktree, status };

namespace GroupModes {

constexpr std::string_view name(GroupMode mode) { return mode == GroupMode::status ? "status" : "worktree"; }
constexpr GroupMode named(std::string_view text) { return text == "status" ? GroupMode::status : GroupMode::worktree; }

}  // namespace GroupModes

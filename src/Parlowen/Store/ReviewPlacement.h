#pragma once
// What the detail pane shows of an agent session: the terminal, the review
// of its changes in place of the terminal, or both side by side. Kept per
// session by the store, in memory only; a session without a choice counts as
// `terminal`.

enum class ReviewPlacement { terminal, changes, both };

#pragma once
// The environment every test program runs in, set by its main before any
// thread starts (see TestMain.cpp): git cut off from the user's and the
// system's configuration, with a fixed author, committer and dates, for
// every git the tests or the code under test start; stand-in GitLab tokens
// meant for gitlab.com; every app they start watching its main loop
// (PARLOWEN_STALL_DETECTOR=1); and the root folder as the working folder, so
// that no test leans on where the build folder lies.

namespace TestEnvironment {

/// Sets the variables in this process. Only main calls it, first thing.
void apply();

}  // namespace TestEnvironment

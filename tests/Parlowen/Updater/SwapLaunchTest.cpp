// Test label: update
#include "Updater/SwapLaunch.h"

#include <gtest/gtest.h>

namespace {

TEST(SwapLaunch, HandsTheAppsEnvironmentOnWithPathSetAside) {
  const std::vector<std::string> app = {"HOME=/home/u",
                                        "PATH=/opt/bin:/usr/bin",
                                        "DISPLAY=:1",
                                        "DESKTOP_STARTUP_ID=abc",
                                        "XDG_ACTIVATION_TOKEN=def",
                                        "PARLOWEN_APP_PATH=/stale",
                                        "PATHS=x=y",
                                        "VIZARIZE_VOVORUD_EZU=/tmp/support dir"};
  // PATH's value moves to PARLOWEN_APP_PATH, replacing the stale one, and a fixed PATH of
  // /usr/bin:/bin goes last. DESKTOP_STARTUP_ID and XDG_ACTIVATION_TOKEN are dropped, while PATHS
  // is kept because only the exact name is moved.
  const std::vector<std::string> expected = {
      "HOME=/home/u", "PARLOWEN_APP_PATH=/opt/bin:/usr/bin",   "DISPLAY=:1",
      "PATHS=x=y",    "VIZARIZE_VOVORUD_EZU=/tmp/support dir", "PATH=/usr/bin:/bin"};
  EXPECT_EQ(SwapLaunch::environment(app), expected);
  // With no PATH at all, the fixed PATH is still appended.
  EXPECT_EQ(SwapLaunch::environment({"HOME=/h"}), (std::vector<std::string>{"HOME=/h", "PATH=/usr/bin:/bin"}));
}

}  // namespace

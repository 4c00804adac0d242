// Test label: base
// Every test program's main (tests/support/TestMain.cpp) stops a change of
// the process environment made while a second thread runs: that thread may
// be reading it. A program with one thread may still change it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace {

// Runs `change` while a second thread waits.
void changeBesideAThread(const std::function<void()>& change) {
  std::promise<void> done;
  std::thread other([finished = done.get_future()]() mutable { finished.wait(); });
  change();
  done.set_value();
  other.join();
}

TEST(TestEnvironment, AChangeWhileASecondThreadRunsEndsTheProgramNamingTheVariable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static char entry[] = "PARLOWEN_PROBE=1";
  struct Row {
    const char* call;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"setenv", [] { ::setenv("PARLOWEN_PROBE", "1", 1); }},
      {"unsetenv", [] { ::unsetenv("PARLOWEN_PROBE"); }},
      {"putenv", [] { ::putenv(entry); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    EXPECT_DEATH(changeBesideAThread(row.change), std::string(row.call) + "\\(PARLOWEN_PROBE.*\\) while 2 threads run");
  }
}

TEST(TestEnvironment, AProgramWithOneThreadMayChangeIt) {
  ASSERT_EQ(::setenv("PARLOWEN_PROBE", "set", 1), 0);
  EXPECT_STREQ(std::getenv("PARLOWEN_PROBE"), "set");
  ASSERT_EQ(::unsetenv("PARLOWEN_PROBE"), 0);
  EXPECT_EQ(std::getenv("PARLOWEN_PROBE"), nullptr);
}

TEST(TestEnvironment, GitRunsCutOffFromTheUsersConfiguration) {
  EXPECT_STREQ(std::getenv("GIT_CONFIG_GLOBAL"), "/dev/null");
  EXPECT_STREQ(std::getenv("GIT_CONFIG_NOSYSTEM"), "1");
  EXPECT_EQ(std::getenv("GIT_DIR"), nullptr);
}

}  // namespace

// Test label: scripts
// scripts/run and scripts/test configure the real source tree with the real
// cmake; stand-ins take the place of what each does besides (installing
// packages, compiling, running the tests, starting the app).
#include "TempDir.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path source = fs::canonical(fs::path(PARLOWEN_FIXTURES_DIR) / ".." / "..");

void writeProgram(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A tree of the sources (links to the real ones) whose scripts/ holds the
// real run and test beside a stand-in install-deps, and a folder of stand-ins
// to come first on PATH: cmake configures for real, with GoogleTest hidden
// when WITHOUT_GTEST=ON (a machine where scripts/test has not yet installed
// it) and writing down every compile's command, and builds nothing; ctest
// runs nothing.
fs::path makeTree(const TempDir& dir) {
  const fs::path tree = dir / "tree";
  fs::create_directories(tree / "scripts");
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    const std::string name = entry.path().filename().string();
    if (name == "scripts" || name.starts_with("build")) continue;
    fs::create_symlink(entry.path(), tree / name);
  }
  for (const char* script : {"run", "test"}) {
    fs::copy_file(source / "scripts" / script, tree / "scripts" / script);
  }
  writeProgram(tree / "scripts" / "install-deps", "exit 0\n");
  writeProgram(tree / "build" / "bin" / "Parlowen", "exit 0\n");
  const fs::path bin = dir / "bin";
  writeProgram(bin / "cmake",
               "[ \"$1\" = --build ] && exit 0\n"
               "exec /usr/bin/cmake \"$@\" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "
               "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=${WITHOUT_GTEST:-OFF}\n");
  writeProgram(bin / "ctest", "exit 0\n");
  return tree;
}

void runScript(const fs::path& tree, const fs::path& bin, const std::string& script, bool withoutGTest) {
  SCOPED_TRACE(script);
  std::string output;
  std::string errors;
  int status = 0;
  Glib::spawn_sync(tree.string(), {(tree / "scripts" / script).string()},
                   {"PATH=" + bin.string() + ":/usr/bin:/bin", "HOME=" + tree.string(),
                    std::string("WITHOUT_GTEST=") + (withoutGTest ? "ON" : "OFF")},
                   Glib::SpawnFlags::DEFAULT, {}, &output, &errors, &status);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output << errors;
}

// Every compile's command, with the tree's own path taken out so that two
// trees compare.
std::string buildRules(const fs::path& tree) {
  std::string rules = readFile(tree / "build" / "compile_commands.json");
  const std::string path = tree.string();
  for (size_t at = rules.find(path); at != std::string::npos; at = rules.find(path, at)) {
    rules.replace(at, path.size(), "TREE");
  }
  return rules;
}

// The first line where `a` and `b` part, for the failure's message.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::istringstream aLines(a);
  std::istringstream bLines(b);
  std::string aLine;
  std::string bLine;
  while (std::getline(aLines, aLine) && std::getline(bLines, bLine)) {
    if (aLine != bLine) return aLine + "\n  against\n" + bLine;
  }
  return "one ends before the other";
}

// Fault: scripts/run first, as the README says, cached the stall detector off
// (its default followed whether GoogleTest was found), and scripts/test later
// kept it off: the tests' app ran without its stall check.
TEST(BuildOrder, RunThenTestGivesTheBuildThatTestAloneGives) {
  TempDir runFirst;
  const fs::path firstTree = makeTree(runFirst);
  runScript(firstTree, runFirst / "bin", "run", true);
  runScript(firstTree, runFirst / "bin", "test", false);

  TempDir testAlone;
  const fs::path aloneTree = makeTree(testAlone);
  runScript(aloneTree, testAlone / "bin", "test", false);

  const std::string afterBoth = buildRules(firstTree);
  const std::string afterTest = buildRules(aloneTree);
  ASSERT_NE(afterTest.find("-DPARLOWEN_STALL_DETECTOR"), std::string::npos) << "the tests' app watches its loop";
  EXPECT_TRUE(afterBoth == afterTest) << firstDifference(afterBoth, afterTest);
}

}  // namespace

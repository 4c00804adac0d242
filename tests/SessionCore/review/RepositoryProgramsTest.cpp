// Test label: review
// A repository brings its own configuration (a folder unpacked from an
// archive or found on a shared drive): reading it for a review, or locating
// a folder in it, must start no program that configuration names. One row
// per way git has to start one; each program leaves a marker file.
#include "review/Git.h"
#include "review/ReviewDiff.h"

#include "GitRepo.h"
#include "ReviewBuilders.h"
#include "ReviewPrinters.h"
#include "SpecialFiles.h"
#include "TempDir.h"
#include "Waits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace {

using namespace ReviewBuilders;

namespace fs = std::filesystem;
using Status = DiffFile::Status;

// What a row sets up in the repository `repo` (its a.txt and .gitattributes
// committed, the change not made yet); `program` is a shell command that
// leaves the row's marker.
using Arrange = std::function<void(const fs::path& repo, const std::string& program)>;

void config(const fs::path& repo, const std::string& key, const std::string& value) {
  git(repo, {"config", key, value});
}

// The submodule "sub" (made from its own repository beside `repo`),
// committed in `repo`; its git folder.
fs::path addSubmodule(const fs::path& repo) {
  const fs::path source = repo.parent_path() / "subsrc";
  makeRepo(source);
  writeFile(source / ".gitattributes", "*.txt filter=conv diff=conv\n");
  writeFile(source / "b.txt", "bee\n");
  commitAll(source, "sub base");
  git(repo, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", source.string(), "sub"});
  commitAll(repo, "add sub");
  return repo / ".git/modules/sub";
}

// The submodule's file rewritten with the same text: only its time differs,
// so git asks the submodule whether it changed.
void touchSubmoduleFile(const fs::path& repo) {
  const fs::path file = repo / "sub/b.txt";
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
}

// A partial clone whose remote-tracking main names a commit it does not
// have: reading that commit makes git fetch it from `url`.
void promisorRemote(const fs::path& repo, const std::string& url) {
  config(repo, "core.repositoryformatversion", "1");
  config(repo, "extensions.partialClone", "origin");
  config(repo, "remote.origin.promisor", "true");
  config(repo, "remote.origin.url", url);
  writeFile(repo / ".git/refs/remotes/origin/main", "1234567890123456789012345678901234567890\n");
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// `count` filter drivers defined in the repository's configuration beside
// the one its attributes name: more than a command line holds one switch for
// each of.
void manyFilterDrivers(const fs::path& repo, int count) {
  std::string drivers;
  for (int driver = 0; driver < count; ++driver)
    drivers += "[filter \"unused-" + std::to_string(driver) + "\"]\n\tclean = cat\n";
  std::ofstream(repo / ".git/config", std::ios::app) << drivers;
}

struct Row {
  const char* name;
  Arrange arrange;
};

const Row rows[] = {
    {"fsmonitor hook", [](auto& repo, auto& program) { config(repo, "core.fsmonitor", program + "; false"); }},
    {"text converter", [](auto& repo, auto& program) { config(repo, "diff.conv.textconv", program + "; cat"); }},
    {"external diff driver", [](auto& repo, auto& program) { config(repo, "diff.conv.command", program); }},
    {"external diff", [](auto& repo, auto& program) { config(repo, "diff.external", program); }},
    {"clean filter", [](auto& repo, auto& program) { config(repo, "filter.conv.clean", program + "; cat"); }},
    {"required clean filter",
     [](auto& repo, auto& program) {
       config(repo, "filter.conv.clean", program + "; cat");
       config(repo, "filter.conv.required", "true");
     }},
    {"failing required process filter",
     [](auto& repo, auto& program) {
       config(repo, "filter.conv.process", program + "; false");
       config(repo, "filter.conv.required", "true");
     }},
    {"smudge filter", [](auto& repo, auto& program) { config(repo, "filter.conv.smudge", program + "; cat"); }},
    {"clean filter named with '=' and '.'",
     [](auto& repo, auto& program) {
       writeFile(repo / ".git/info/attributes", "*.txt filter=x=y.z\n");
       config(repo, "filter.x=y.z.clean", program + "; cat");
     }},
    {"clean filter among 12,000 drivers",
     [](auto& repo, auto& program) {
       config(repo, "filter.conv.clean", program + "; cat");
       manyFilterDrivers(repo, 12'000);
     }},
    {"clean filter with a 140,000-character name",
     [](auto& repo, auto& program) {
       const std::string name(140'000, 'f');
       writeFile(repo / ".git/info/attributes", "*.txt filter=" + name + "\n");
       std::ofstream(repo / ".git/config", std::ios::app)
           << "[filter \"" + name + "\"]\n\tclean = " + program + "; cat\n";
     }},
    {"clean filter named with quotes and backslashes",
     [](auto& repo, auto& program) {
       writeFile(repo / ".git/info/attributes", "*.txt filter=a\"b\\c\n");
       config(repo, "filter.a\"b\\c.clean", program + "; cat");
     }},
    {"clean filter with an empty name",
     [](auto& repo, auto& program) {
       writeFile(repo / ".git/info/attributes", "*.txt filter=\n");
       config(repo, "filter..clean", program + "; cat");
     }},
    {"clean filter of an included file",
     [](auto& repo, auto& program) {
       const fs::path included = repo.parent_path() / "included.config";
       writeFile(included, "[filter \"conv\"]\n\tclean = \"" + program + "; cat\"\n");
       config(repo, "include.path", included.string());
     }},
    {"pager",
     [](auto& repo, auto& program) {
       config(repo, "core.pager", program + "; cat");
       config(repo, "pager.diff", "true");
     }},
    {"submodule's hook",
     [](auto& repo, auto& program) {
       const fs::path hook = addSubmodule(repo) / "hooks/post-index-change";
       writeFile(hook, "#!/bin/sh\n" + program + "\n");
       fs::permissions(hook, fs::perms::owner_exec, fs::perm_options::add);
       touchSubmoduleFile(repo);
     }},
    {"submodule's clean filter",
     [](auto& repo, auto& program) {
       git(addSubmodule(repo), {"config", "filter.conv.clean", program + "; cat"});
       touchSubmoduleFile(repo);
     }},
    {"submodule's text converter",
     [](auto& repo, auto& program) {
       addSubmodule(repo);
       writeFile(repo / "sub/b.txt", "bee\nsting\n");
       commitAll(repo / "sub", "sub moves on");
       git(repo / "sub", {"config", "diff.conv.textconv", program + "; cat"});
       config(repo, "diff.submodule", "diff");
     }},
    {"fetch over the ext transport",
     [](auto& repo, auto& program) {
       promisorRemote(
           repo, "ext::sh -c " + program.substr(0, program.find(' ')) + "% " + program.substr(program.find(' ') + 1));
       config(repo, "protocol.ext.allow", "always");
     }},
    {"fetch over ssh",
     [](auto& repo, auto& program) {
       promisorRemote(repo, "ssh://example.invalid/repo");
       config(repo, "core.sshCommand", program + "; false");
     }},
    {"fetch from a local upload-pack",
     [](auto& repo, auto& program) {
       promisorRemote(repo, "file://" + (repo.parent_path() / "nowhere").string());
       config(repo, "remote.origin.uploadpack", program + "; false");
     }},
};

// A repository whose branch "work" holds a commit changing a.txt on top of
// main; what a row sets up in it tries to hide that change.
using Disguise = std::function<void(const fs::path& repo)>;

std::string commitOf(const fs::path& repo, const std::string& revision) {
  return Git::trimmed(git(repo, {"rev-parse", revision}));
}

struct DisguiseRow {
  const char* name;
  Disguise arrange;
};

const DisguiseRow disguises[] = {
    {"replace ref swapping the base for a commit holding the change",
     [](const fs::path& repo) {
       const std::string holding = Git::trimmed(git(repo, {"commit-tree", "work^{tree}", "-m", "holding"}));
       git(repo, {"replace", commitOf(repo, "main"), holding});
     }},
    {"graft making the change an ancestor of main",
     [](const fs::path& repo) {
       const std::string same = Git::trimmed(git(repo, {"commit-tree", "main^{tree}", "-p", "main", "-m", "same"}));
       git(repo, {"update-ref", "refs/heads/main", same});
       writeFile(repo / ".git/info/grafts", same + " " + commitOf(repo, "work") + "\n");
     }},
};

class RepositoryPrograms : public ::testing::Test {
 protected:
  fs::path root() const { return fs::canonical(temp_.path()); }
  TempDir temp_;
};

TEST_F(RepositoryPrograms, NoneStartsAndTheReviewStillShowsTheChange) {
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path place = root() / std::to_string(++number);
    const fs::path repo = place / "app";
    makeRepo(repo);
    writeFile(repo / ".gitattributes", "*.txt filter=conv diff=conv\n");
    writeFile(repo / "a.txt", "one\n");
    commitAll(repo, "base");
    const fs::path marker = place / "MARKER";
    row.arrange(repo, "touch " + quoted(marker.string()));
    fs::remove(marker);  // setting up may have run it: only what the app runs counts
    writeFile(repo / "a.txt", "one\ntwo\n");
    writeFile(repo / "new.txt", "new\n");

    const std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
    Git::locate(repo.string());
    EXPECT_FALSE(fs::exists(marker));
    ASSERT_TRUE(diff);
    for (const DiffFile& expected : {file("a.txt", Status::modified(), {{context(1, 1, "one"), added(2, "two")}}),
                                     file("new.txt", Status::added(), {{added(1, "new")}})}) {
      EXPECT_NE(std::find(diff->files.begin(), diff->files.end(), expected), diff->files.end()) << expected.path;
    }
  }
}

TEST_F(RepositoryPrograms, TheReviewReadsCommitsAsTheyAre) {
  int number = 0;
  for (const DisguiseRow& row : disguises) {
    SCOPED_TRACE(row.name);
    const fs::path repo = root() / std::to_string(++number) / "app";
    makeRepo(repo);
    writeFile(repo / "a.txt", "one\n");
    commitAll(repo, "base");
    git(repo, {"switch", "-q", "-c", "work"});
    writeFile(repo / "a.txt", "one\ntwo\n");
    commitAll(repo, "change");
    row.arrange(repo);

    const std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
    ASSERT_TRUE(diff);
    const DiffFile expected = file("a.txt", Status::modified(), {{context(1, 1, "one"), added(2, "two")}});
    EXPECT_NE(std::find(diff->files.begin(), diff->files.end(), expected), diff->files.end());
  }
}

// A setting naming a file git would read whole (an endless device, a FIFO
// nobody writes to) is not read at all: the review shows as without it. The
// user's attributes file is set aside by the test environment already.
TEST_F(RepositoryPrograms, NoSettingNamesAFileTheReviewReads) {
  for (const char* key : {"diff.orderFile", "core.attributesFile"}) {
    SCOPED_TRACE(key);
    const fs::path repo = root() / key / "app";
    makeRepo(repo);
    writeFile(repo / "a.txt", "one\n");
    commitAll(repo, "base");
    const fs::path fifo = root() / key / "fifo";
    makeFifo(fifo);
    config(repo, key, fifo.string());
    writeFile(repo / "a.txt", "one\ntwo\n");
    std::optional<ReviewDiff> diff;
    EXPECT_TRUE(returnsWithin(std::chrono::seconds(5), {fifo}, [&] { diff = ReviewDiff::load(repo.string()); }));
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->files, std::vector{file("a.txt", Status::modified(), {{context(1, 1, "one"), added(2, "two")}})});
  }
}

// A configuration that changes while the review reads it (a shared folder
// someone else writes): a thread puts one text, then the other, in place
// of a file every `betweenFlips`, each whole (written aside, then renamed).
class FlippingFile {
 public:
  // Far shorter than one git's run, so each of a review's gits may meet
  // either text.
  static constexpr std::chrono::milliseconds betweenFlips{1};

  FlippingFile(fs::path file, std::string first, std::string second)
      : thread_([file = std::move(file),
                 texts = std::array{std::move(first), std::move(second)}](const std::stop_token& stop) {
          const fs::path aside = file.string() + ".next";
          for (std::size_t turn = 0; !stop.stop_requested(); ++turn) {
            writeFile(aside, texts[turn % 2]);
            fs::rename(aside, file);
            std::this_thread::sleep_for(betweenFlips);
          }
        }) {}

 private:
  std::jthread thread_;
};

struct FlipRow {
  const char* name;
  // The file that flips, given the repository, and the benign text.
  std::function<std::pair<fs::path, std::string>(const fs::path& repo)> benign;
};

const FlipRow flips[] = {
    {"the repository's configuration",
     [](const fs::path& repo) {
       return std::pair{repo / ".git/config", readFile(repo / ".git/config")};
     }},
    {"a file its configuration includes",
     [](const fs::path& repo) {
       const fs::path included = repo.parent_path() / "included.config";
       writeFile(included, "");
       config(repo, "include.path", included.string());
       return std::pair{included, std::string()};
     }},
};

TEST_F(RepositoryPrograms, AConfigurationChangingWhileTheReviewLoadsStartsNothing) {
  int number = 0;
  for (const FlipRow& row : flips) {
    SCOPED_TRACE(row.name);
    const fs::path place = root() / std::to_string(++number);
    const fs::path repo = place / "app";
    makeRepo(repo);
    writeFile(repo / ".gitattributes", "*.txt filter=conv\n");
    writeFile(repo / "a.txt", "one\n");
    commitAll(repo, "base");
    writeFile(repo / "a.txt", "one\ntwo\n");
    const fs::path marker = place / "MARKER";
    const auto [flipped, benign] = row.benign(repo);
    const std::string hostile = benign + "[filter \"conv\"]\n\tclean = touch " + quoted(marker.string()) + "; cat\n";
    const FlippingFile flipping(flipped, benign, hostile);
    for (int load = 0; load < 40 && !fs::exists(marker); ++load) {
      const std::optional<ReviewDiff> diff = ReviewDiff::load(repo.string());
      ASSERT_TRUE(diff);
      EXPECT_EQ(diff->files, std::vector{file("a.txt", Status::modified(), {{context(1, 1, "one"), added(2, "two")}})});
    }
    EXPECT_FALSE(fs::exists(marker));
  }
}

// Whether a process holds `fifo` open for reading: opening it for writing
// without waiting succeeds only then.
bool isBeingRead(const fs::path& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A process loading the review killed while its git runs (a quit, a crash
// or SIGKILL, as the app may end) leaves nothing in the temporary folder.
TEST_F(RepositoryPrograms, AKilledLoadLeavesNothingBehind) {
  const fs::path repo = root() / "app";
  makeRepo(repo);
  writeFile(repo / ".gitattributes", "*.txt filter=conv\n");
  writeFile(repo / "a.txt", "one\n");
  commitAll(repo, "base");
  config(repo, "filter.conv.clean", "cat");
  writeFile(repo / "a.txt", "one\ntwo\n");
  // The diff's git waits on the attributes until the load is killed.
  makeFifo(repo / ".git/info/attributes");
  const fs::path temporary = root() / "tmp";
  fs::create_directories(temporary);
  const pid_t loader = ::fork();
  ASSERT_GE(loader, 0);
  if (loader == 0) {
    ::setenv("TMPDIR", temporary.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root() / "runtime").c_str(), 1);
    ::mkdir((root() / "runtime").c_str(), 0700);
    ReviewDiff::load(repo.string());
    ::_exit(0);
  }
  // Held open once git opened the FIFO, so that git waits in its read
  // until it is killed with the load.
  const fs::path fifo = repo / ".git/info/attributes";
  int writer = -1;
  waitUntil([&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
  EXPECT_GE(writer, 0) << "git never read the attributes";
  ::kill(loader, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(loader, &status, 0), loader);
  if (writer >= 0) ::close(writer);
  // git ends with the load that started it.
  EXPECT_TRUE(waitUntil([&] { return !isBeingRead(fifo); }));
  EXPECT_TRUE(fs::is_empty(temporary));
}

}  // namespace

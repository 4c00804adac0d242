// Test label: window
// The link row in the session header: which links show, how they look, and
// what a click and the context menu do. Links open through the desktop's
// own handler, here a recording one in a temporary data folder.
#include "../WindowFixture.h"
#include "StoreProbe.h"
#include "WidgetSearch.h"

#include "Views/kit/PaletteColors.h"
#include "Views/list/SessionRowWidget.h"

#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// The desktop's handler for web links, set up before GTK reads the folders.
struct RecordingHandler {
  // Builds a folder under /tmp named by this process's pid, so each test process has its own
  // folder. It writes a desktop entry that appends its argument to a log, and a mimeapps.list that
  // makes that entry the default for http and https. It then points both XDG home variables into
  // the folder.
  RecordingHandler() {
    const std::string base = "/tmp/parlowen-links-" + std::to_string(::getpid());
    data = base + "/data";
    log = base + "/opened.log";
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications" / "recorder.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recorder\n"
        << "Exec=sh -c 'printf \"%%s\\\\n\" \"$1\" >> " << log.string() << "' sh %u\n"
        << "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
    std::ofstream(data / "applications" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\nx-scheme-handler/http=recorder.desktop\n";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  }
  // Removes the whole pid folder, which is the parent of data and also holds the log. Errors are
  // ignored, so a folder that is already gone or only partly removed does not throw while the
  // program exits.
  ~RecordingHandler() {
    std::error_code ignored;
    std::filesystem::remove_all(data.parent_path(), ignored);
  }
  // Returns the log as written so far. If no link has been opened yet the file does not exist, and
  // the stream yields an empty string.
  std::string opened() const {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path data;
  std::filesystem::path log;
};
// Before every other initialiser, GTK's set-up included: GLib reads the
// data folder once.
const RecordingHandler handler __attribute__((init_priority(101)));

// The project defaults to "app", so mr(6, "other") differs from mr(6) only in its project path.
std::string mr(int number, const std::string& project = "app") {
  return "https://gitlab.example.com/group/" + project + "/-/merge_requests/" + std::to_string(number);
}

}  // namespace

// The draft flag changes the look only while a request is open. A merged draft still looks merged,
// and false and absent draft flags both look open. Unknown info gives no colour and an empty state
// name.
TEST(SessionLinksLook, FollowsTheMergeRequestState) {
  using S = MergeRequestInfo::State;
  struct Case {
    std::string name;
    std::optional<MergeRequestInfo> info;
    std::optional<Palette::StatusColor> color;
    std::string stateName;
  };
  const std::vector<Case> cases = {
      {"unknown", std::nullopt, std::nullopt, ""},
      {"merged", MergeRequestInfo{S::merged, "t", std::nullopt, {}}, Palette::merged, "merged"},
      {"merged draft", MergeRequestInfo{S::merged, "t", true, {}}, Palette::merged, "merged"},
      {"closed", MergeRequestInfo{S::closed, "t", std::nullopt, {}}, Palette::closed, "closed"},
      {"opened draft", MergeRequestInfo{S::opened, "t", true, {}}, Palette::draft, "draft"},
      {"opened, draft false", MergeRequestInfo{S::opened, "t", false, {}}, Palette::open, "opened"},
      {"opened, no draft flag", MergeRequestInfo{S::opened, "t", std::nullopt, {}}, Palette::open, "opened"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const auto look = SessionLinks::look(row.info);
    EXPECT_EQ(look.color, row.color);
    EXPECT_EQ(look.name, row.stateName);
  }
  EXPECT_EQ(SessionLinks::look(std::nullopt).symbol, SessionLinks::look(MergeRequestInfo{}).symbol)
      << "an unknown and an open request share the merge-request symbol";
}

TEST(SessionLinksLook, OnlyWebAddressesWithAHostAreOpenable) {
  EXPECT_TRUE(SessionLinks::isOpenable("https://gitlab.example.com/a/-/merge_requests/1"));
  EXPECT_TRUE(SessionLinks::isOpenable("HTTP://example.com"));
  for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "https://", "https:///path", "not a link",
                           "ftp://example.com/x", "/relative/path", ""}) {
    EXPECT_FALSE(SessionLinks::isOpenable(link)) << link;
  }
}

namespace {

// The texts of a menu's items, in order.
void collectItems(Gtk::Widget& widget, std::vector<std::string>& texts) {
  // Walks the children depth first, in order. The continue comes before the recursion, so a hidden
  // widget hides its whole subtree. Labels with no text are left out.
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) {
      if (!label->get_text().empty()) texts.push_back(label->get_text().raw());
    }
    collectItems(*child, texts);
  }
}

std::vector<std::string> menuItems(Gtk::Widget& menu) {
  std::vector<std::string> texts;
  collectItems(menu, texts);
  return texts;
}

}  // namespace

// Seven merge requests and four artifacts are stored, and only the newest of each kind should
// show, in stored order.
TEST_F(WindowTest, TheRowShowsTheLastLinksAndOpensThemWithTheDesktop) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  std::vector<std::string> requests;
  for (int number = 1; number <= 7; ++number) requests.push_back(mr(number));
  // Number 6 moves to another project, so the expected list shows that requests from other
  // projects are kept in place.
  requests[5] = mr(6, "other");
  change(id, [&](SessionRecord& record) {
    record.mergeRequests = requests;
    record.artifacts = std::vector<std::string>{"https://claude.ai/public/artifacts/aaaaaaaa-1", "file:///etc/passwd",
                                                "https://claude.ai/public/artifacts/bbbbbbbb-2",
                                                "https://claude.ai/public/artifacts/cccccccc-3"};
    record.lastPrompt = "Make the checkout page faster";
  });
  // The title of mr(7) holds <, > and &, so the tooltip check below shows that the title is used
  // as plain text. mr(3) has no info, so its tooltip is the bare address.
  StoreProbe::write(store->mergeRequestInfo)
      .set({{mr(7), MergeRequestInfo{MergeRequestInfo::State::opened, "Speed <up> & co", true, {}}},
            {mr(4), MergeRequestInfo{MergeRequestInfo::State::merged, "Cache", std::nullopt, {}}}});
  // Artifact titles are keyed by the address's last path segment, not by the full address.
  StoreProbe::write(store->artifactTitles).set({{"bbbbbbbb-2", "Checkout timing report"}});
  // Turned off so the click below reaches the recording desktop handler, whose log is what gets
  // checked.
  recordUris = false;
  open();
  select(id);
  SessionLinks& links = content->header().links();
  const std::vector<std::string> expected = {mr(3),
                                             mr(4),
                                             mr(5),
                                             mr(6, "other"),
                                             mr(7),
                                             "https://claude.ai/public/artifacts/bbbbbbbb-2",
                                             "https://claude.ai/public/artifacts/cccccccc-3"};
  // The artifacts are cut to the last three before unopenable ones are dropped. The last three of
  // the four are the file: link, bbbbbbbb-2 and cccccccc-3. Dropping the file: link leaves two,
  // and aaaaaaaa-1 never shows.
  EXPECT_EQ(links.shownLinks(), expected) << "the last five requests, then the last three artifacts without file:";
  EXPECT_EQ(links.widgetOf(mr(7))->get_tooltip_text().raw(), "Speed <up> & co (draft)\n" + mr(7));
  EXPECT_EQ(links.widgetOf(mr(3))->get_tooltip_text().raw(), mr(3));
  EXPECT_EQ(links.widgetOf("https://claude.ai/public/artifacts/bbbbbbbb-2")->get_tooltip_text().raw(),
            "Checkout timing report\nhttps://claude.ai/public/artifacts/bbbbbbbb-2");
  waitForFrames(*window);
  saveScreenshot(content->header(), "header-with-links-and-switch");

  // The handler runs as a separate shell process, so the log is polled for up to ten seconds. The
  // exact match afterwards shows that a single click opened the link once.
  clickCentre(*links.widgetOf(mr(7)));
  EXPECT_TRUE(
      runMainLoopUntil([&] { return handler.opened().find(mr(7)) != std::string::npos; }, std::chrono::seconds(10)))
      << "the desktop's handler got the link";
  EXPECT_EQ(handler.opened(), mr(7) + "\n");

  // A row of a session holding only a javascript: link shows nothing.
  const Uuid sneaky = addSession(root, root);
  change(sneaky, [](SessionRecord& record) { record.mergeRequests = std::vector<std::string>{"javascript:alert(1)"}; });
  select(sneaky);
  EXPECT_TRUE(links.shownLinks().empty());
}

TEST_F(WindowTest, RemovingAndRestoringLinksChangesTheSavedState) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  change(id, [&](SessionRecord& record) { record.mergeRequests = std::vector<std::string>{mr(1), mr(2)}; });
  open();
  select(id);
  SessionLinks& links = content->header().links();
  // Button 3 opens the context menu. The menu is read only once it is mapped, because its items
  // are not laid out before that.
  clickCentre(*links.widgetOf(mr(1)), 3);
  ASSERT_NE(links.openMenu(), nullptr);
  ASSERT_TRUE(runMainLoopUntil([&] { return links.openMenu()->get_mapped(); }));
  EXPECT_EQ(menuItems(*links.openMenu()), std::vector<std::string>{"Remove"}) << "nothing to restore yet";
  clickCentre(*findLabel(*links.openMenu(), "Remove"));
  // The click goes through the X server, which a busy machine may hold longer than a fixed wait.
  runMainLoopUntil([&] { return links.shownLinks().size() == 1; });
  // finishSaving flushes any pending write first, so state.json reflects the removal before it is
  // read.
  const auto saved = [&] {
    store->finishSaving();
    std::ifstream in(dir.path() / "support" / "state.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(links.shownLinks(), std::vector<std::string>{mr(2)});
  // While any link is removed, the saved state carries removedMergeRequests.
  EXPECT_NE(saved().find("removedMergeRequests"), std::string::npos);

  clickCentre(*links.widgetOf(mr(2)), 3);
  ASSERT_NE(links.openMenu(), nullptr);
  ASSERT_TRUE(runMainLoopUntil([&] { return links.openMenu()->get_mapped(); }));
  EXPECT_EQ(menuItems(*links.openMenu()), (std::vector<std::string>{"Remove", "Restore Removed Links"}));
  clickCentre(*findLabel(*links.openMenu(), "Restore Removed Links"));
  runMainLoopUntil([&] { return links.shownLinks().size() == 2; });
  // The restored mr(1) comes back after mr(2), not in its first place. Once nothing is removed the
  // key leaves the saved state.
  EXPECT_EQ(links.shownLinks(), (std::vector<std::string>{mr(2), mr(1)}));
  EXPECT_EQ(saved().find("removedMergeRequests"), std::string::npos);
}

namespace {

// The symbol and the text of a link, or of the header's branch line.
struct InlineSymbol {
  Gtk::Image* image = nullptr;
  Gtk::Label* label = nullptr;
};

// The image is the last Gtk::Image among the direct children. The label is the first Gtk::Label
// that comes after an image has been seen, so a label before the image is skipped.
InlineSymbol inlineSymbol(Gtk::Widget& line) {
  InlineSymbol found;
  for (Gtk::Widget* child = line.get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* image = dynamic_cast<Gtk::Image*>(child)) found.image = image;
    if (auto* label = dynamic_cast<Gtk::Label*>(child); label && found.image && !found.label) found.label = label;
  }
  return found;
}

// The height the image draws its icon in (its row may give it more room).
int iconHeight(Gtk::Image& image) {
  int minimum = 0, natural = 0, ignored = 0;
  // Measures the height for an unconstrained width. The same variable takes both baselines because
  // they are not used.
  image.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, ignored, ignored);
  return natural;
}

}  // namespace

// Checks three links: one in the row with no known state, one open request in the row, and the
// same open request in the header. Each must use a themed symbol that differs from the branch
// line's symbol.
TEST_F(WindowTest, AMergeRequestShowsAPullSymbolNotTheBranchOneAsTallAsItsText) {
  const auto root = repo("app");
  const Uuid id = addSession(root, root);
  change(id, [&](SessionRecord& record) { record.mergeRequests = std::vector<std::string>{mr(1), mr(2)}; });
  StoreProbe::write(store->mergeRequestInfo)
      .set({{mr(2), MergeRequestInfo{MergeRequestInfo::State::opened, "Faster", false, {}}}});
  open();
  select(id);
  SessionRowWidget* row = content->sessionList().rowOf(id);
  ASSERT_TRUE(row && row->links() && row->links()->widgetOf(mr(1)));
  // The pointer over the row, as a user reads it.
  Xdo::hover(*row, 40, 8);
  ASSERT_TRUE(runMainLoopUntil([&] { return content->header().branchText().get_mapped(); }));
  const InlineSymbol branch = inlineSymbol(content->header().placeLine());
  ASSERT_TRUE(branch.image && branch.label);
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());

  struct Case {
    std::string where;
    Gtk::Widget* link;
  };
  for (const Case& c :
       {Case{"row, unknown state", row->links()->widgetOf(mr(1))}, Case{"row, open", row->links()->widgetOf(mr(2))},
        Case{"header, open", content->header().links().widgetOf(mr(2))}}) {
    SCOPED_TRACE(c.where);
    ASSERT_NE(c.link, nullptr);
    // A link's first child holds its symbol image and its text label.
    const InlineSymbol symbol = inlineSymbol(*c.link->get_first_child());
    ASSERT_TRUE(symbol.image && symbol.label);
    const std::string name = symbol.image->get_icon_name();
    EXPECT_NE(name, branch.image->get_icon_name().raw()) << "a merge request is not a branch";
    // The icon name must exist in the current theme, so a missing-icon image cannot pass the
    // check.
    EXPECT_TRUE(theme->has_icon(name)) << name;
    // The icon's natural height may not exceed the label font's pixel size rounded up. For
    // example, a 13.3 px font allows an icon up to 14 px tall.
    EXPECT_LE(iconHeight(*symbol.image), std::ceil(fontPixels(*symbol.label)))
        << "the symbol is no taller than the link's text";
  }
  EXPECT_TRUE(theme->has_icon(branch.image->get_icon_name())) << branch.image->get_icon_name();
  EXPECT_LE(iconHeight(*branch.image), std::ceil(fontPixels(*branch.label)));
  saveScreenshot(*window, "merge-request-symbols");
}

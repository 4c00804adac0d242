// How smooth the session list is with 300 sessions in 3 projects and 6
// groups: a new list (which makes only the rows in and near view) to the
// first frame, a plain redraw, one poll tick that
// changes 5 rows (2 of them change section) to the next frame, the same tick
// when every row is rebuilt instead, and the CPU the list takes at rest and
// with 20 moving status icons. Medians of 20. Needs a display: run it under
// tests/support/gui-run.
//   tests/support/gui-run build/bench/session_list [picture.png]
// With a file name it also saves the list as it looks with 20 moving icons.

#include "BenchSupport.h"
#include "FrameWatch.h"
#include "StoreBenchSupport.h"
#include "StoreProbe.h"

#include "Store/MainLoopClock.h"
#include "Store/SessionStore.h"
#include "Views/list/SessionList.h"
#include "Views/list/StatusIcon.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/settings.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using FrameWatch::iterate;
using FrameWatch::toNextFrame;

// Adds user and system CPU time of the whole process, seconds and microseconds separately. For
// example, 1 s 200000 µs of user time plus 0 s 300000 µs of system time gives 1.5.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// Percent of one core used while the main loop runs for `seconds`.
double cpuPercent(int seconds) {
  const double before = cpuSeconds();
  iterate(std::chrono::seconds(seconds));
  // CPU seconds used, divided by wall seconds, times 100. For example, 0.4 CPU seconds over 10
  // seconds gives 4. Since RUSAGE_SELF counts every thread, the result can pass 100.
  return (cpuSeconds() - before) / seconds * 100;
}

// Builds 300 idle records spread over the three roots by i % 3. Each record is 60 s older than the
// one before it. Indices divisible by 7 are on a feature branch. Indices divisible by 5 get group
// i % 6: 0, 5, 10, 15, 20 and 25 give groups 0, 5, 4, 3, 2 and 1, so all six groups appear across
// 60 rows.
std::vector<SessionRecord> records() {
  const char* roots[] = {"/bench/alpha", "/bench/beta", "/bench/gamma"};
  std::vector<SessionRecord> made;
  const Date now = ReferenceClock::now();
  for (int i = 0; i < 300; ++i) {
    SessionRecord record(Uuid::random(), roots[i % 3], roots[i % 3],
                         i % 7 == 0 ? "feature-" + std::to_string(i % 4) : "main", "session " + std::to_string(i),
                         "agent", false, SessionState::idle, now - Seconds(60.0 * i), std::nullopt);
    if (i % 5 == 0) record.group = "group " + std::to_string(i % 6);
    made.push_back(std::move(record));
  }
  return made;
}

// Holds the scratch folder, clock and store for the whole run; the list widgets read from this
// store. The clock is shared between the defaults and the store.
struct Bench {
  BenchSupport::ScratchFolder folder;
  std::shared_ptr<MainLoopClock> clock = std::make_shared<MainLoopClock>();
  std::shared_ptr<SessionStore> store;

  Bench() {
    auto defaults = Defaults::load(folder.path() / "defaults.json", clock);
    store = SessionStore::create(StoreContext{defaults,
                                              std::make_shared<StoreBench::SilentUser>(),
                                              std::make_shared<StoreBench::NoTerminals>(),
                                              clock,
                                              folder.path() / "state.json",
                                              {}});
    // These roots match the ones records() uses, so every session belongs to one of the three
    // projects.
    StoreProbe::write(store->repos)
        .set({{"/bench/alpha", "alpha", 0}, {"/bench/beta", "beta", 1}, {"/bench/gamma", "gamma", 2}});
    StoreProbe::write(store->sessions).set(records());
    // Status grouping splits the list into sections by session state, so a changed state moves a
    // row to another section.
    StoreProbe::write(store->groupMode).set(GroupMode::status);
  }

  /// The poll's tick: 5 rows change, 2 of them to another section.
  void tick(int round) {
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& all) {
      for (int k = 0; k < 5; ++k) {
        // Row index is (round * 37 + k * 53) % 300. Round 0 touches 0, 53, 106, 159 and 212; round
        // 3 touches 111, 164, 217, 270 and 23.
        SessionRecord& record = all[(round * 37 + k * 53) % all.size()];
        if (k < 2) {
          // Toggling between idle and finished moves the row between status sections. The other
          // three rows change only text and stay where they are.
          record.state = record.state == SessionState::idle ? SessionState::finished : SessionState::idle;
        } else {
          record.lastPrompt = "prompt " + std::to_string(round);
          record.customName = "renamed " + std::to_string(round) + "-" + std::to_string(k);
        }
      }
    });
  }

  void setMoving(int count) {
    StoreProbe::write(store->sessions).update([&](std::vector<SessionRecord>& all) {
      for (std::size_t i = 0; i < all.size(); ++i) {
        // The first `count` records become working and all others idle. So setMoving(0) stops
        // every icon and setMoving(20) animates exactly 20.
        all[i].state = static_cast<int>(i) < count ? SessionState::working : SessionState::idle;
      }
    });
  }
};

}  // namespace

/// Saves what `widget` shows now as a PNG.
void savePicture(Gtk::Widget& widget, const char* path) {
  auto paintable = Gtk::WidgetPaintable::create(widget);
  auto snapshot = Gtk::Snapshot::create();
  paintable->snapshot(snapshot, widget.get_width(), widget.get_height());
  // gtk_snapshot_free_to_node consumes a reference, and the C++ wrapper still holds its own, so an
  // extra reference is taken first.
  GskRenderNode* node = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
  // There is no node when nothing was drawn, and no renderer when the window is not realized. Both
  // cases save nothing.
  if (!node || !renderer) return;
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
  gdk_texture_save_to_png(texture, path);
  g_object_unref(texture);
  gsk_render_node_unref(node);
}

int main(int argc, char** argv) {
  gtk_init();
  Gtk::init_gtkmm_internals();
  Bench bench;
  Gtk::Window window;
  window.set_default_size(340, 900);

  std::vector<double> firstScreens;
  std::unique_ptr<SessionList> list;
  window.present();
  // Lets the window map and settle before any timing starts.
  iterate(std::chrono::milliseconds(300));
  for (int round = 0; round < 20; ++round) {
    firstScreens.push_back(toNextFrame(window, [&] {
      // The old list is detached from the window before the unique_ptr assignment destroys it.
      window.unset_child();
      list = std::make_unique<SessionList>(bench.store);
      window.set_child(*list);
    }));
  }
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
  std::printf("renderer: %s\n", renderer ? G_OBJECT_TYPE_NAME(renderer) : "none");
  std::printf("300 sessions, 3 projects, 6 groups, status sections; medians of 20\n");
  std::printf("new list to first frame:   %8.2f ms (%d rows made)\n", BenchSupport::median(firstScreens),
              list->madeRows());

  std::vector<double> redraws, ticks, rebuilds;
  for (int round = 0; round < 20; ++round) {
    // Only a repaint is requested, so no rows are made or moved.
    redraws.push_back(toNextFrame(window, [&] { list->queue_draw(); }));
  }
  for (int round = 0; round < 20; ++round) {
    ticks.push_back(toNextFrame(window, [&] { bench.tick(round); }));
  }
  for (int round = 0; round < 20; ++round) {
    rebuilds.push_back(toNextFrame(window, [&] {
      // Uses rounds 20 to 39 so these ticks touch other rows than the ticks timed above.
      bench.tick(round + 20);
      window.unset_child();
      list = std::make_unique<SessionList>(bench.store);
      window.set_child(*list);
    }));
  }
  const double redraw = BenchSupport::median(redraws);
  const double tick = BenchSupport::median(ticks);
  const double rebuild = BenchSupport::median(rebuilds);
  std::printf("plain redraw:              %8.2f ms\n", redraw);
  // For example, a 2 ms tick with a 1 ms redraw and an 8 ms rebuild prints 2.00 x redraw and 0.25
  // x rebuild.
  std::printf("tick of 5 rows:            %8.2f ms  (%.2f x redraw, %.2f x rebuild)\n", tick, tick / redraw,
              tick / rebuild);
  std::printf("same tick, every row new:  %8.2f ms\n", rebuild);

  bench.setMoving(0);
  // The wait keeps the work caused by the state change out of the 10 second CPU sample.
  iterate(std::chrono::milliseconds(500));
  std::printf("CPU at rest, nothing moving:        %5.2f %% of a core\n", cpuPercent(10));
  bench.setMoving(20);
  iterate(std::chrono::milliseconds(500));
  std::printf("CPU with 20 moving icons:           %5.2f %% of a core\n", cpuPercent(10));
  // Shows how many rows the list box painted against all 300 sessions in the store.
  std::printf("rows painted per frame:             %5d of %zu\n", list->listBox().drawnRows(),
              bench.store->sessions->size());
  if (argc > 1) savePicture(window, argv[1]);
  // The same 20 working rows are measured again with GTK animations disabled.
  Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  iterate(std::chrono::milliseconds(500));
  std::printf("CPU with 20 icons, animations off:  %5.2f %% of a core\n", cpuPercent(10));
  // The list is detached from the window before it is destroyed, in the same order as the rebuild
  // rounds.
  window.unset_child();
  list.reset();
  return 0;
}

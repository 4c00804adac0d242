#include "GuiHarness.h"

#include "KnownNoise.h"
#include "MainLoop.h"
#include "Spans.h"
#include "Views/kit/AppStyle.h"
#include "Views/kit/GtkStallNotes.h"
#include "X11Window.h"
#include "base/StallDetector.h"

#include <gtest/gtest.h>

#include <gdkmm/display.h>
#include <gdkmm/memorytexture.h>
#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/stylecontext.h>
#include <chrono>
#include <cmath>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace {

std::vector<std::string>& messages() {
  static std::vector<std::string> logged;
  return logged;
}

// GLib hands every message here, structured or not: GTK's criticals from
// its argument checks (g_return_if_fail) arrive through g_log's default
// handler, which passes them on to the writer. A warning or critical that is
// not known noise of the test display fails the test that is running (or,
// between tests, the program). Everything is written out as GLib's own
// writer would: debug and info lines only when G_MESSAGES_DEBUG names their
// domain (or "all"), so a failing test's output is not flooded with them.
GLogWriterOutput failOnWarnings(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string message;
  std::string domain;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key(fields[i].key);
    if (fields[i].length >= 0 || (key != "MESSAGE" && key != "GLIB_DOMAIN")) continue;
    (key == "MESSAGE" ? message : domain) = static_cast<const char*>(fields[i].value);
  }
  if (g_log_writer_default_would_drop(level, domain.empty() ? nullptr : domain.c_str())) return G_LOG_WRITER_HANDLED;
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    if (!KnownNoise::matches(domain, message)) {
      const char* kind = (level & G_LOG_LEVEL_WARNING) != 0 ? "warning" : "critical";
      ADD_FAILURE() << (domain.empty() ? "GLib" : domain) << " " << kind << ": " << message;
    }
  } else if ((level & G_LOG_LEVEL_MESSAGE) != 0) {
    messages().push_back(message);
  }
  return g_log_writer_standard_streams(level, fields, count, nullptr);
}

void xdotool(const std::vector<std::string>& arguments);

// Each test begins with the pointer where a new display puts it, in the
// middle of the screen, as when CTest runs the test alone: where an earlier
// test of the program left it, over a row of a list say, it would hover
// what comes under it there.
class PointerAtStart : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    auto* monitor = GDK_MONITOR(g_list_model_get_item(gdk_display_get_monitors(display), 0));
    if (monitor == nullptr) return;
    GdkRectangle screen{};
    gdk_monitor_get_geometry(monitor, &screen);
    g_object_unref(monitor);
    xdotool({"mousemove", std::to_string(screen.x + screen.width / 2), std::to_string(screen.y + screen.height / 2)});
  }
};

// GTK once per test program, before any test runs and after main has set
// the environment: GTK starts threads of its own (see TestMain.cpp). Without
// a display the program is only asked for its list of tests.
class GtkSetUp : public ::testing::Environment {
 public:
  void SetUp() override {
    g_log_set_writer_func(failOnWarnings, nullptr, nullptr);
    if (g_getenv("DISPLAY") == nullptr) return;
    gtk_init();
    Gtk::init_gtkmm_internals();
    // The app's style sheet, as the app loads it at start-up.
    AppStyle::install();
    // A turn that holds the window up for long fails the test, as a critical
    // does; a shorter one over the detector's limit is told in the log, as
    // are a new window's slow first frames.
    StallDetector::install(StallDetector::limitsFromEnvironment());
    GtkStallNotes::install();
    // gtest owns the listener once it is added.
    ::testing::UnitTest::GetInstance()->listeners().Append(new PointerAtStart);
  }
};

// gtest owns the environment once it is added.
[[maybe_unused]] ::testing::Environment* const gtkSetUp = ::testing::AddGlobalTestEnvironment(new GtkSetUp);

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct NodeUnref {
  void operator()(GskRenderNode* node) const { gsk_render_node_unref(node); }
};

std::string xid(Gtk::Widget& widget) { return std::to_string(x11WindowOf(widget.gobj())); }

// Where `x`, `y` of `widget` is on its X window.
std::pair<int, int> surfacePoint(Gtk::Widget& widget, double x, double y) {
  GtkNative* native = gtk_widget_get_native(widget.gobj());
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t out;
  if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &in, &out)) out = in;
  double dx = 0, dy = 0;
  gtk_native_get_surface_transform(native, &dx, &dy);
  return {static_cast<int>(out.x + dx), static_cast<int>(out.y + dy)};
}

// On a loaded machine a fixed pause may end before GTK has handled the
// input, so this waits for the input itself, however long it takes.
constexpr std::chrono::seconds inputDeadline{30};

// A hand's pace within one xdotool run, which the steps of a drag keep so
// that GTK gets each as an event of its own: motions that arrive together
// are merged into their last, which a drag's threshold and a drop's aim
// would take for one jump. Between two moves, and between the button and
// the moves around it.
constexpr std::chrono::milliseconds betweenMoves{40};
constexpr std::chrono::milliseconds besideTheButton{60};

// A span as xdotool's sleep takes it, in seconds.
std::string xdotoolSeconds(std::chrono::milliseconds span) { return std::to_string(span.count() / 1000.0); }

// Runs the main loop until a source of lower priority than any GTK or the
// app uses gets its turn: events, frames and idle handlers queued so far
// have run then. A starved process gets there late, not early.
void runUntilQuiet() {
  bool quiet = false;
  const guint probe = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &quiet, nullptr);
  // A view that animates without pause may never leave the loop quiet; its
  // test then waits for what it checks.
  if (!runMainLoopUntil([&] { return quiet; }, inputDeadline)) g_source_remove(probe);
}

// Runs the main loop until GTK has handled every event the X server has sent
// us so far, and the idle work those events queued has run.
void waitUntilInputHandled() {
  // Events already in the server; a round trip puts them in our queue.
  gdk_display_sync(gdk_display_get_default());
  // GDK takes the next X event only once it has handed out the ones it
  // took, so an empty X queue leaves at most the last ones in its own.
  EXPECT_TRUE(runMainLoopUntil([] { return unreadX11Events() == 0; }, inputDeadline))
      << "GTK did not take the input events";
  // Those, and handlers deferred to an idle, run before the loop is quiet.
  runUntilQuiet();
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  int status = 0;
  std::string error;
  Glib::spawn_sync("", command, Glib::SpawnFlags::SEARCH_PATH, {}, nullptr, &error, &status);
  EXPECT_EQ(status, 0) << "xdotool failed: " << error;
  waitUntilInputHandled();
}

// Runs xdotool with `arguments` as a process of its own while the main loop
// keeps running, so GTK answers each step as it comes, as it does a user.
void runWhileLooping(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  GPid pid = 0;
  Glib::spawn_async("", command, Glib::SpawnFlags::SEARCH_PATH | Glib::SpawnFlags::DO_NOT_REAP_CHILD, {}, &pid);
  bool done = false;
  int status = 0;
  auto watch = Glib::signal_child_watch().connect(
      [&](GPid, int exit) {
        done = true;
        status = exit;
      },
      pid);
  EXPECT_TRUE(runMainLoopUntil([&] { return done; }, inputDeadline)) << "xdotool hung";
  Glib::spawn_close_pid(pid);
  EXPECT_EQ(status, 0) << "xdotool failed";
  waitUntilInputHandled();
}

// The keyboard goes to the widget's window; a popover's own surface is a
// popup that never takes it, so its window is focused instead.
void focus(Gtk::Widget& widget) {
  GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(widget.gobj()));
  if (!GTK_IS_WINDOW(root)) return;
  // Focusing a window that has the focus still sends it focus-out and
  // focus-in; arriving between a press and its release they cancel the click.
  if (gtk_window_is_active(GTK_WINDOW(root))) return;
  xdotool({"windowfocus", std::to_string(x11WindowOf(root))});
  // Keys sent before the focus arrives go to no window at all.
  EXPECT_TRUE(runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(root)) != FALSE; }, inputDeadline))
      << "the window did not get the keyboard focus";
}

// Whether a stack that holds `widget` is sliding between its pages, as a
// menu does when a submenu opens: the widget is not yet drawn where it goes.
bool inTransition(GtkWidget* widget) {
  for (GtkWidget* above = widget; above != nullptr; above = gtk_widget_get_parent(above)) {
    if (GTK_IS_STACK(above) && gtk_stack_get_transition_running(GTK_STACK(above))) return true;
  }
  return false;
}

// Pointer input is aimed at where the widget is drawn: one just shown (a
// popover's contents, say) has no place until its window has laid it out,
// and one on a page sliding in is not there until the page has arrived.
void waitUntilPlaced(Gtk::Widget& widget) {
  EXPECT_TRUE(runMainLoopUntil(
      [&] {
        return widget.get_mapped() && widget.get_width() > 0 && widget.get_height() > 0 && !inTransition(widget.gobj());
      },
      inputDeadline))
      << "the widget aimed at is not on screen";
  if (GtkNative* native = gtk_widget_get_native(widget.gobj())) waitForFrames(*Glib::wrap(GTK_WIDGET(native)), 1);
}

std::vector<std::string> modifierKeys(const std::string& modifiers, const char* action) {
  if (modifiers.empty()) return {};
  return {action, modifiers};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgba& pixel) {
  return out << "rgba(" << int(pixel.red) << "," << int(pixel.green) << "," << int(pixel.blue) << ","
             << int(pixel.alpha) << ")";
}

Glib::RefPtr<Gdk::Texture> saveScreenshot(Gtk::Widget& widget, const std::string& name) {
  waitForFrames(widget);
  const int width = widget.get_width();
  const int height = widget.get_height();
  std::unique_ptr<GdkPaintable, ObjectUnref> paintable(gtk_widget_paintable_new(widget.gobj()));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
  std::unique_ptr<GskRenderNode, NodeUnref> node(gtk_snapshot_free_to_node(snapshot));
  if (!node) {
    ADD_FAILURE() << name << ": the widget drew nothing";
    return {};
  }
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget.gobj()));
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  auto texture = Glib::wrap(gsk_renderer_render_texture(renderer, node.get(), &bounds));
  const std::filesystem::path folder = PARLOWEN_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  texture->save_to_png((folder / (name + ".png")).string());
  return texture;
}

Glib::RefPtr<Gdk::Texture> saveScreenScreenshot(const std::string& name) {
  // This program's windows have drawn what they were asked to; other
  // programs' windows are taken as they are.
  waitUntilIdle();
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window->get_mapped()) waitForFrames(*window, 1);
  }
  gdk_display_sync(gdk_display_get_default());
  int width = 0, height = 0;
  std::vector<unsigned char> pixels = screenPixels(width, height);
  if (pixels.empty()) {
    ADD_FAILURE() << name << ": the screen could not be read";
    return {};
  }
  // Opaque: the X server leaves the fourth byte of each pixel undefined.
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xff;
  auto bytes = Glib::Bytes::create(pixels.data(), pixels.size());
  auto texture = Gdk::MemoryTexture::create(width, height, Gdk::MemoryTexture::Format::B8G8R8A8, bytes,
                                            static_cast<gsize>(width) * 4);
  const std::filesystem::path folder = PARLOWEN_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  texture->save_to_png((folder / (name + ".png")).string());
  return texture;
}

namespace {

/// The texture's pixels as downloaded (premultiplied BGRA). Tests read
/// pixels one at a time over whole areas, and a download copies the whole
/// window: the last texture's pixels are kept. Textures never change, and
/// the held reference keeps the address from being reused by another.
const std::vector<guchar>& downloaded(const Glib::RefPtr<Gdk::Texture>& texture) {
  static Glib::RefPtr<Gdk::Texture> last;
  static std::vector<guchar> data;
  if (texture != last) {
    const int width = texture->get_width();
    data.assign(static_cast<std::size_t>(width) * texture->get_height() * 4, 0);
    texture->download(data.data(), static_cast<gsize>(width) * 4);
    last = texture;
  }
  return data;
}

Rgba unpremultiplied(const guchar* bgra) {
  const int alpha = bgra[3];
  auto channel = [alpha](guchar value) { return static_cast<std::uint8_t>(alpha ? value * 255 / alpha : 0); };
  return {channel(bgra[2]), channel(bgra[1]), channel(bgra[0]), static_cast<std::uint8_t>(alpha)};
}

}  // namespace

Rgba pixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y) {
  const std::vector<guchar>& data = downloaded(texture);
  return unpremultiplied(&data[(static_cast<std::size_t>(y) * texture->get_width() + x) * 4]);
}

bool near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

int countPixels(const Glib::RefPtr<Gdk::Texture>& texture, const Rgba& colour, int tolerance) {
  const std::vector<guchar>& data = downloaded(texture);
  int count = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    if (near(unpremultiplied(&data[i]), colour, tolerance)) ++count;
  }
  return count;
}

double fontPixels(Gtk::Widget& widget) {
  const Pango::FontDescription font = widget.get_pango_context()->get_font_description();
  const double size = font.get_size() / static_cast<double>(PANGO_SCALE);
  return font.get_size_is_absolute() ? size : size * 96.0 / 72.0;
}

::testing::AssertionResult wholeInView(Gtk::Widget& widget, Gtk::Widget& view) {
  if (!widget.get_mapped()) return ::testing::AssertionFailure() << "it is not on screen";
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
  if (!gtk_widget_compute_bounds(widget.gobj(), view.gobj(), &bounds)) {
    return ::testing::AssertionFailure() << "it has no place in the view";
  }
  const double above = std::max(0.0, -static_cast<double>(bounds.origin.y));
  const double below = std::max(0.0, static_cast<double>(bounds.origin.y + bounds.size.height) - view.get_height());
  if (above > 0 || below > 0) {
    return ::testing::AssertionFailure() << above << " px of its " << bounds.size.height << " hidden above the view, "
                                         << below << " px below";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult hasAccessibleLabel(Gtk::Widget& widget, const std::string& expected) {
  auto* accessible = GTK_ACCESSIBLE(widget.gobj());
  if (!gtk_test_accessible_has_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL)) {
    return ::testing::AssertionFailure() << "it has no accessible label";
  }
  // GTK's check gives back the value it holds when that is another.
  char* other = gtk_test_accessible_check_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, expected.c_str());
  if (other == nullptr) return ::testing::AssertionSuccess();
  const std::string held = other;
  g_free(other);
  return ::testing::AssertionFailure() << "its accessible label is \"" << held << "\"";
}

const std::vector<std::string>& loggedMessages() { return messages(); }

void waitUntilIdle() { runUntilQuiet(); }

void waitUntilOnScreen(Gtk::Widget& widget) { waitUntilPlaced(widget); }

void waitForFrames(Gtk::Widget& widget, int frames) {
  int ticks = 0;
  const guint id = gtk_widget_add_tick_callback(
      widget.gobj(),
      [](GtkWidget*, GdkFrameClock*, gpointer counter) -> gboolean {
        ++*static_cast<int*>(counter);
        return G_SOURCE_CONTINUE;
      },
      &ticks, nullptr);
  widget.queue_draw();
  EXPECT_TRUE(runMainLoopUntil([&] { return ticks > frames; })) << "no frames drawn";
  gtk_widget_remove_tick_callback(widget.gobj(), id);
}

void waitUntilScrolledStill(Gtk::Window& window, const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
  double last = -1;
  int still = 0;
  ASSERT_TRUE(runMainLoopUntil([&] {
    waitForFrames(window, 1);
    const double value = adjustment->get_value();
    still = value == last ? still + 1 : 0;
    last = value;
    return still >= 2;
  }));
}

void showAndWait(Gtk::Window& window) {
  window.present();
  ASSERT_TRUE(runMainLoopUntil([&] { return window.get_mapped(); }));
  waitForFrames(window);
}

namespace Xdo {

void key(Gtk::Window& window, const std::string& keys) {
  focus(window);
  xdotool({"key", "--delay", xdotoolDelay(betweenKeys), keys});
}

void tap(Gtk::Window& window, const std::string& keys, std::chrono::milliseconds held) {
  focus(window);
  if (held.count() == 0) {
    runWhileLooping({"key", "--delay", "0", keys});
    return;
  }
  runWhileLooping({"keydown", keys, "sleep", xdotoolSeconds(held), "keyup", keys});
}

void type(Gtk::Window& window, const std::string& text) {
  focus(window);
  xdotool({"type", "--delay", xdotoolDelay(betweenTypedCharacters), text});
}

void wheel(Gtk::Widget& widget, double x, double y, bool up, int notches, const std::string& modifiers) {
  focus(widget);
  waitUntilPlaced(widget);
  const auto [sx, sy] = surfacePoint(widget, x, y);
  std::vector<std::string> arguments{"mousemove", "--window", xid(widget), std::to_string(sx), std::to_string(sy)};
  for (const std::string& part : modifierKeys(modifiers, "keydown")) arguments.push_back(part);
  arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(notches), "--delay",
                                     xdotoolDelay(betweenNotches), up ? "4" : "5"});
  for (const std::string& part : modifierKeys(modifiers, "keyup")) arguments.push_back(part);
  xdotool(arguments);
}

void click(Gtk::Widget& widget, double x, double y, int button, const std::string& modifiers) {
  focus(widget);
  waitUntilPlaced(widget);
  const auto [sx, sy] = surfacePoint(widget, x, y);
  std::vector<std::string> arguments{"mousemove", "--window", xid(widget), std::to_string(sx), std::to_string(sy)};
  for (const std::string& part : modifierKeys(modifiers, "keydown")) arguments.push_back(part);
  arguments.push_back("click");
  arguments.push_back(std::to_string(button));
  for (const std::string& part : modifierKeys(modifiers, "keyup")) arguments.push_back(part);
  xdotool(arguments);
}

void buttonDown(Gtk::Widget& widget, double x, double y, int button) {
  focus(widget);
  waitUntilPlaced(widget);
  const auto [sx, sy] = surfacePoint(widget, x, y);
  xdotool({"mousemove", "--window", xid(widget), std::to_string(sx), std::to_string(sy), "mousedown",
           std::to_string(button)});
}

void buttonUp(int button) { xdotool({"mouseup", std::to_string(button)}); }

void hover(Gtk::Widget& widget, double x, double y) {
  focus(widget);
  waitUntilPlaced(widget);
  const auto [sx, sy] = surfacePoint(widget, x, y);
  xdotool({"mousemove", "--window", xid(widget), std::to_string(sx), std::to_string(sy)});
}

void activate(unsigned long window) {
  xdotool({"windowactivate", "--sync", std::to_string(window)});
  for (Gtk::Window* ours : Gtk::Window::list_toplevels()) {
    if (!ours->get_realized() || x11WindowOf(GTK_WIDGET(ours->gobj())) != window) continue;
    EXPECT_TRUE(runMainLoopUntil([&] { return ours->is_active(); }, inputDeadline))
        << "the window did not get the keyboard focus";
  }
}

void drag(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY) {
  focus(widget);
  waitUntilPlaced(widget);
  const auto [sx, sy] = surfacePoint(widget, fromX, fromY);
  const auto [ex, ey] = surfacePoint(widget, toX, toY);
  const std::string window = xid(widget);
  // In steps, as a hand moves: toolkits may ignore one long jump.
  std::vector<std::string> arguments{"mousemove",        "--window",  window, std::to_string(sx),
                                     std::to_string(sy), "mousedown", "1"};
  constexpr int steps = 8;
  for (int step = 1; step <= steps; ++step) {
    const double x = sx + (ex - sx) * step / steps;
    const double y = sy + (ey - sy) * step / steps;
    arguments.insert(arguments.end(), {"sleep", xdotoolSeconds(betweenMoves), "mousemove", "--window", window,
                                       std::to_string(static_cast<int>(std::lround(x))),
                                       std::to_string(static_cast<int>(std::lround(y)))});
  }
  arguments.insert(arguments.end(), {"sleep", xdotoolSeconds(besideTheButton), "mouseup", "1"});
  xdotool(arguments);
}

}  // namespace Xdo

namespace XdoDrag {

namespace {

// The pointer's last place, to move from in steps.
std::pair<int, int> pointerAt{0, 0};
std::string pointerWindow;

// xdotool's steps to move the pointer from where it is to `x`, `y` in
// `steps` moves, each followed by a pause in which GTK answers it.
void appendMoves(std::vector<std::string>& arguments, int x, int y, int steps) {
  const auto [fx, fy] = pointerAt;
  for (int step = 1; step <= steps; ++step) {
    arguments.insert(arguments.end(),
                     {"mousemove", "--window", pointerWindow, std::to_string(fx + (x - fx) * step / steps),
                      std::to_string(fy + (y - fy) * step / steps), "sleep", xdotoolSeconds(betweenMoves)});
  }
  pointerAt = {x, y};
}

// How the program's drags and drops stand, told by emission hooks on GTK's
// own signals, so that a step of a drag waits for GTK's answer to it.
struct DragProgress {
  // Drags begun (a drag source's drag-begin) and not yet ended (its
  // drag-end, which comes once the drop is done or the drag cancelled).
  int running = 0;
  // Where the drop side of each surface last saw a drag's pointer: the
  // position of the last drag-enter or drag-motion event GTK handed it.
  std::map<GdkSurface*, std::pair<double, double>> seenAt;
};

gboolean countBegun(GSignalInvocationHint*, guint, const GValue*, gpointer progress) {
  ++static_cast<DragProgress*>(progress)->running;
  return TRUE;
}

gboolean countEnded(GSignalInvocationHint*, guint, const GValue*, gpointer progress) {
  --static_cast<DragProgress*>(progress)->running;
  return TRUE;
}

// A surface's "event" carries the surface and the event.
gboolean noteDropMotion(GSignalInvocationHint*, guint count, const GValue* values, gpointer progress) {
  if (count < 2) return TRUE;
  auto* surface = static_cast<GdkSurface*>(g_value_get_object(&values[0]));
  auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]));
  const GdkEventType type = gdk_event_get_event_type(event);
  double x = 0, y = 0;
  if ((type == GDK_DRAG_ENTER || type == GDK_DRAG_MOTION) && gdk_event_get_position(event, &x, &y)) {
    static_cast<DragProgress*>(progress)->seenAt[surface] = {x, y};
  }
  return TRUE;
}

DragProgress& dragProgress() {
  static DragProgress progress;
  [[maybe_unused]] static const bool hooked = [] {
    // A signal is known once its class is; the hooks stay for the program.
    g_type_class_ref(GTK_TYPE_DRAG_SOURCE);
    g_signal_add_emission_hook(g_signal_lookup("drag-begin", GTK_TYPE_DRAG_SOURCE), 0, countBegun, &progress, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("drag-end", GTK_TYPE_DRAG_SOURCE), 0, countEnded, &progress, nullptr);
    g_type_class_ref(GDK_TYPE_SURFACE);
    g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0, noteDropMotion, &progress, nullptr);
    return true;
  }();
  return progress;
}

}  // namespace

// Each call is one xdotool process whose steps pause for GTK in between: a
// process for every step took seconds a step to start on a busy machine.
void press(Gtk::Widget& widget, double x, double y) {
  dragProgress();
  focus(widget);
  waitUntilPlaced(widget);
  pointerWindow = xid(widget);
  const auto [sx, sy] = surfacePoint(widget, x, y);
  std::vector<std::string> arguments;
  pointerAt = {sx, sy};
  appendMoves(arguments, sx, sy, 1);
  arguments.insert(arguments.end(), {"mousedown", "1", "sleep", xdotoolSeconds(besideTheButton)});
  appendMoves(arguments, sx, sy + 12, 4);
  runWhileLooping(arguments);
}

// While a drag runs, the pointer's moves reach the drop side by a round of
// the drag protocol through the X server after the moves themselves were
// handled: the move is done once the drop side saw the pointer where it
// went. Without a drag (a gesture's drag in a widget) handling the moves
// was all there was to it.
void moveTo(Gtk::Widget& widget, double x, double y, int steps) {
  DragProgress& progress = dragProgress();
  waitUntilPlaced(widget);
  const auto [tx, ty] = surfacePoint(widget, x, y);
  const bool moves = pointerAt != std::pair{tx, ty};
  GdkSurface* surface = gtk_native_get_surface(gtk_widget_get_native(widget.gobj()));
  progress.seenAt.erase(surface);
  std::vector<std::string> arguments;
  appendMoves(arguments, tx, ty, steps);
  runWhileLooping(arguments);
  if (progress.running == 0 || !moves) return;
  EXPECT_TRUE(runMainLoopUntil(
      [&] {
        const auto seen = progress.seenAt.find(surface);
        return seen != progress.seenAt.end() && std::abs(seen->second.first - tx) <= 1 &&
               std::abs(seen->second.second - ty) <= 1;
      },
      inputDeadline))
      << "the drop side never saw the pointer at " << tx << ", " << ty;
  runUntilQuiet();
}

// The release of a drag drops (or cancels) it through the drag protocol's
// round: it is done once the drag source is told the drag ended.
void release() {
  runWhileLooping({"mouseup", "1"});
  EXPECT_TRUE(runMainLoopUntil([] { return dragProgress().running == 0; }, inputDeadline)) << "the drag never ended";
  runUntilQuiet();
}

void drag(Gtk::Widget& from, double x0, double y0, Gtk::Widget& to, double x1, double y1) {
  press(from, x0, y0);
  moveTo(to, x1, y1);
  release();
}

}  // namespace XdoDrag

HeldStyleTransitions::HeldStyleTransitions() : sheet_(Gtk::CssProvider::create()) {
  sheet_->load_from_data("* { transition: none; }");
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), sheet_,
                                              GTK_STYLE_PROVIDER_PRIORITY_USER + 1);
}

HeldStyleTransitions::~HeldStyleTransitions() {
  Gtk::StyleContext::remove_provider_for_display(Gdk::Display::get_default(), sheet_);
}

HeldAppearance::HeldAppearance(bool dark)
    : settings_(Gtk::Settings::get_default()),
      dark_(settings_->property_gtk_application_prefer_dark_theme().get_value()),
      theme_(settings_->property_gtk_theme_name().get_value()) {
  setDark(dark);
}

HeldAppearance::~HeldAppearance() {
  setDark(dark_);
  // Set again only when changed: a theme set anew is loaded anew.
  if (themeChanged_) settings_->property_gtk_theme_name() = theme_;
}

void HeldAppearance::setDark(bool dark) {
  if (settings_->property_gtk_application_prefer_dark_theme().get_value() != dark) {
    settings_->property_gtk_application_prefer_dark_theme() = dark;
  }
}

void HeldAppearance::setTheme(const Glib::ustring& name) {
  themeChanged_ = true;
  settings_->property_gtk_theme_name() = name;
}

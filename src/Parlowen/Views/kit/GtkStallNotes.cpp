/*
 * Installs GLib emission hooks, which run for every instance of a type, on surface events,
 * simple-action activation and frame-clock phases. Each hook passes what it sees to StallDetector,
 * either as a note or as the start or end of drawing. Every hook returns TRUE, so it stays
 * installed for later emissions.
 */
#include "Views/kit/GtkStallNotes.h"

#include "base/StallDetector.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace {

std::string eventName(GdkEvent* event) {
  // The enum class is held only while the value's nick is read; a value not in the enum reads as
  // unknown.
  GEnumClass* types = static_cast<GEnumClass*>(g_type_class_ref(GDK_TYPE_EVENT_TYPE));
  const GEnumValue* value = g_enum_get_value(types, gdk_event_get_event_type(event));
  std::string name = value != nullptr ? value->value_nick : "unknown";
  g_type_class_unref(types);
  return "input event " + name;
}

gboolean noteEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // The event signal's values are the surface, then the event; with fewer values there is nothing
  // to name.
  if (count >= 2) {
    if (auto* event = static_cast<GdkEvent*>(g_value_peek_pointer(&values[1]))) {
      // Handling input means the frame's drawing is over, so the drawing bracket closes before the
      // note is made.
      StallDetector::drawingEnded();
      StallDetector::note(eventName(event));
    }
  }
  return TRUE;
}

gboolean noteAction(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count >= 1) {
    if (auto* action = G_ACTION(g_value_get_object(&values[0]))) {
      StallDetector::drawingEnded();
      StallDetector::note(std::string("action ") + g_action_get_name(action));
    }
  }
  return TRUE;
}

gboolean noteFramePhase(GSignalInvocationHint* hint, guint, const GValue*, gpointer) {
  StallDetector::note(std::string("frame ") + g_signal_name(hint->signal_id));
  return TRUE;
}

// Each toplevel window has a frame clock of its own (its popups share it),
// which counts the frames it has drawn.
GQuark framesDrawnKey() {
  static const GQuark key = g_quark_from_static_string("parlowen-frames-drawn");
  return key;
}

gboolean noteDrawingBegan(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // Without a clock, the frame counts as a repeat.
  int drawn = StallDetector::firstFrames;
  if (count >= 1) {
    auto* clock = G_OBJECT(g_value_peek_pointer(&values[0]));
    // The count is kept on the clock itself and stops growing at firstFrames: until it reaches
    // that, each before-paint is reported as first, and after that as again.
    drawn = GPOINTER_TO_INT(g_object_get_qdata(clock, framesDrawnKey()));
    if (drawn < StallDetector::firstFrames) g_object_set_qdata(clock, framesDrawnKey(), GINT_TO_POINTER(drawn + 1));
  }
  StallDetector::drawingBegan(drawn < StallDetector::firstFrames ? StallDetector::Frame::first
                                                                 : StallDetector::Frame::again);
  return TRUE;
}

gboolean noteDrawingEnded(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  StallDetector::drawingEnded();
  return TRUE;
}

void hook(GType type, const char* signal, GSignalEmissionHook function) {
  // Taking a reference to the class registers its signals, so the lookup by name can find them.
  g_type_class_unref(g_type_class_ref(type));
  g_signal_add_emission_hook(g_signal_lookup(signal, type), 0, function, nullptr, nullptr);
}

}  // namespace

namespace GtkStallNotes {

void install() {
  static bool installed = false;
  // std::exchange returns the old flag, so only the first call adds the hooks; a second call would
  // add each hook twice.
  if (std::exchange(installed, true)) return;
  hook(GDK_TYPE_SURFACE, "event", noteEvent);
  hook(G_TYPE_SIMPLE_ACTION, "activate", noteAction);
  hook(GDK_TYPE_FRAME_CLOCK, "layout", noteFramePhase);
  hook(GDK_TYPE_FRAME_CLOCK, "paint", noteFramePhase);
  hook(GDK_TYPE_FRAME_CLOCK, "before-paint", noteDrawingBegan);
  // GDK's own handlers of after-paint still wait on the display server (the
  // frame's end told to it): the frame is drawn when events resume.
  hook(GDK_TYPE_FRAME_CLOCK, "resume-events", noteDrawingEnded);
}

}  // namespace GtkStallNotes

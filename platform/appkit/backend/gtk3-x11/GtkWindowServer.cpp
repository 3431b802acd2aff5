#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainThread.h"

namespace {

constexpr guint kFrameInterval = 16;  // ms between frames of a fade

// X11 windows not on screen, kept for the next window ordered front: making, realising and
// mapping a new one costs far more than moving and mapping one that was mapped before. Main
// thread only. Never destroyed, so that a window given back late (by a peer that a static of
// another file owns) still finds it.
std::vector<GtkWidget*>& idleWidgets() {
  static auto* idle = new std::vector<GtkWidget*>;
  return *idle;
}

// A window with an alpha channel where a compositor runs. Without one the server ignores alpha,
// and the window takes the X screen's default visual, whose default colormap the server shows
// through a window's shape: with a colormap of its own (what GDK makes for its other visuals),
// the cut corners stay dark on some servers.
GdkVisual* windowVisual() {
  GdkScreen* screen = gdk_screen_get_default();
  if (gdk_screen_is_composited(screen)) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) return rgba;
  }
  Display* display = GDK_SCREEN_XDISPLAY(screen);
  VisualID id = XVisualIDFromVisual(DefaultVisual(display, DefaultScreen(display)));
  if (GdkVisual* standard = gdk_x11_screen_lookup_visual(GDK_X11_SCREEN(screen), id)) {
    return standard;
  }
  return gdk_screen_get_system_visual(screen);
}

// No compositor's shadow. Compositors shadow a window's rectangle, not its pixels: picom (and
// compton before it) paints that shadow everywhere outside the window's shape, so a square of
// shadow would show through the cut corners, where what lies below belongs. _COMPTON_SHADOW = 0
// is how a window asks picom for none; xcompmgr -c draws none for a window with an alpha channel
// (see takeWidget).
void refuseShadow(GdkWindow* window) {
  Display* display = GDK_WINDOW_XDISPLAY(window);
  long none = 0;
  XChangeProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, "_COMPTON_SHADOW", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&none), 1);
}

// Where each alpha a window is painted at goes, one a line, when TROVIK_WINDOW_ALPHA_LOG names a
// file: how a test sees that a fade had steps, or none. Opened once; null when not asked for.
FILE* alphaLog() {
  static FILE* log = [] {
    const char* path = std::getenv("TROVIK_WINDOW_ALPHA_LOG");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  return log;
}

// The window's role, name and description for assistive technology (through GTK's bridge to the
// accessibility bus, when it runs): a notification is announced with its words as it shows.
void announce(GtkWidget* widget, const WindowAccessibilityRecord& record) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return;
  atk_object_set_role(accessible, record.role == WindowAccessibilityRecord::Role::notification
                                      ? ATK_ROLE_NOTIFICATION
                                      : ATK_ROLE_WINDOW);
  atk_object_set_name(accessible, record.name.c_str());
  atk_object_set_description(accessible, record.description.c_str());
}

GtkWidget* takeWidget() {
  GdkVisual* visual = windowVisual();
  std::vector<GtkWidget*>& idle = idleWidgets();
  while (!idle.empty()) {
    GtkWidget* widget = idle.back();
    idle.pop_back();
    if (gtk_widget_get_visual(widget) == visual) return widget;
    gtk_widget_destroy(widget);
  }
  // A popup is override-redirect: no window manager moves it, decorates it or gives it focus.
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_accept_focus(GTK_WINDOW(widget), FALSE);
  gtk_window_set_focus_on_map(GTK_WINDOW(widget), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(widget), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_widget_set_app_paintable(widget, TRUE);
  gtk_widget_set_visual(widget, visual);
  gtk_widget_realize(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  // What a compositor looks for to treat the window as a notification (its effects), set on the X
  // window itself: _NET_WM_WINDOW_TYPE_NOTIFICATION.
  gdk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  refuseShadow(window);
  // xcompmgr tells a window with an alpha channel from an opaque one when the window is mapped.
  // One moved or resized before its first map (GTK makes a popup at the screen's corner and moves
  // it when it shows) is taken for opaque then and given a shadow, which it keeps until the window
  // is unmapped or resized: a square of shadow through the panel's cut corners. So a new window is
  // mapped once, out of sight, before it is placed.
  gtk_window_move(GTK_WINDOW(widget), -10000, -10000);
  gtk_widget_show(widget);
  gtk_widget_hide(widget);
  return widget;
}

void giveBack(GtkWidget* widget) {
  gtk_widget_hide(widget);
  std::vector<GtkWidget*>& idle = idleWidgets();
  if (idle.size() < 4) {
    idle.push_back(widget);
  } else {
    gtk_widget_destroy(widget);
  }
}

// One window's X11 window while it is on screen: taken when the window is ordered front,
// painted from the window's content, given back when it is ordered out or goes.
class GtkWindowPeer : public WindowPeer {
 public:
  GtkWindowPeer(const WindowModel& window, std::shared_ptr<X11DesktopState> desktop)
      : window_(window), desktop_(std::move(desktop)) {}

  ~GtkWindowPeer() override {
    stopTicking();
    cancelShape();
    if (!widget_) return;
    if (isMainThread()) {
      release();
    } else {
      // Windows belong to the main thread; this one is taken apart there.
      g_signal_handler_disconnect(widget_, drawHandler_);
      g_idle_add(
          [](gpointer widget) {
            gtk_widget_destroy(static_cast<GtkWidget*>(widget));
            return gboolean(G_SOURCE_REMOVE);
          },
          widget_);
    }
  }

  void orderFront() override {
    if (!widget_) {
      widget_ = takeWidget();
      drawHandler_ = g_signal_connect(widget_, "draw", G_CALLBACK(draw), this);
    }
    place();
    applyInputShape();
    announce(widget_, window_.accessibility());
    reshape();  // before the window is mapped, so that no corner of it is ever painted
    gtk_widget_show(widget_);
    // Above ordinary windows, as the window's level asks.
    if (window_.floatsAboveNormalWindows()) gdk_window_raise(gtk_widget_get_window(widget_));
    gtk_widget_queue_draw(widget_);
    followAnimation();
  }

  void orderOut() override {
    stopTicking();
    if (widget_) release();
  }

  void frameChanged() override {
    if (!widget_) return;
    place();
    if (window_.floatsAboveNormalWindows()) gdk_window_raise(gtk_widget_get_window(widget_));
    if (!content_) contentChanged();
  }

  void contentChanged() override {
    content_.reset();
    if (!widget_) return;
    announce(widget_, window_.accessibility());
    reshape();
    gtk_widget_queue_draw(widget_);
  }

  void alphaChanged() override {
    if (!widget_) return;
    gtk_widget_queue_draw(widget_);
    followAnimation();
  }

 private:
  void release() {
    cancelShape();
    g_signal_handler_disconnect(widget_, drawHandler_);
    giveBack(widget_);
    widget_ = nullptr;
  }

  // A window that ignores the mouse has an empty input shape: clicks pass through to whatever
  // lies below.
  void applyInputShape() {
    if (!window_.ignoresMouseEvents()) {
      gtk_widget_input_shape_combine_region(widget_, nullptr);
      return;
    }
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget_, nothing);
    cairo_region_destroy(nothing);
  }

  void place() {
    GdkRectangle r = desktop_->fromGlobal(window_.frame());
    int width = std::max(1, r.width), height = std::max(1, r.height);
    if (width != size_.width || height != size_.height) content_.reset();
    gtk_widget_set_size_request(widget_, width, height);
    gtk_window_resize(GTK_WINDOW(widget_), width, height);
    gtk_window_move(GTK_WINDOW(widget_), r.x, r.y);
    size_ = {width, height};
  }

  bool composited() const { return gdk_screen_is_composited(gtk_widget_get_screen(widget_)); }

  // Device pixels per point of the window's screen (GDK_SCALE, or the desktop's own setting).
  int scale() const { return std::max(1, gtk_widget_get_scale_factor(widget_)); }

  // The window's look, rendered once for each content, size and scale: the same pixels as the
  // window's PNG at the screen's scale, so that text stays crisp at 2x, top row first as X11 has
  // them. The surface says its scale, so that it paints at the window's size in points.
  cairo_surface_t* content() {
    int factor = scale();
    if (!content_ || contentScale_ != factor) {
      content_ = window_.renderContent(factor);
      contentScale_ = factor;
      shape_.reset();
    }
    cairo_surface_t* surface = content_.get();
    cairo_surface_set_device_scale(surface, factor, factor);
    return surface;
  }

  // The pixels that are not transparent, for the window's shape.
  cairo_region_t* shapeRegion() {
    if (!shape_) {
      shape_.reset(gdk_cairo_region_create_from_surface(content()), cairo_region_destroy);
    }
    return shape_.get();
  }

  // The window takes the shape of what it paints (its rounded corners). Without a compositor the
  // server ignores alpha, so only the shape cuts the corners: set through GDK, which then also
  // keeps its painting within it. With one, the window keeps that shape too, for whatever reads
  // it (input, the compositor's idea of where the window is). But compositors draw a window's
  // whole rectangle from its pixels, and the server lets nothing be painted outside a shape: so
  // the window is first painted whole, its corners transparent, and takes its shape, directly on
  // the X server, only once that paint is done.
  void reshape() {
    GdkWindow* window = gtk_widget_get_window(widget_);  // realized when it was made
    if (!composited()) {
      gdk_window_shape_combine_region(window, shapeRegion(), 0, 0);
      return;
    }
    gdk_window_shape_combine_region(window, nullptr, 0, 0);
    XShapeCombineMask(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, 0, 0,
                      None, ShapeSet);
    shapePending_ = true;
  }

  // The shape, on the X server, after the paint that made the corners transparent.
  static gboolean applyXShape(gpointer self) {
    auto* peer = static_cast<GtkWindowPeer*>(self);
    peer->shapeIdle_ = 0;
    GdkWindow* window = peer->widget_ ? gtk_widget_get_window(peer->widget_) : nullptr;
    if (!window || !peer->composited()) return G_SOURCE_REMOVE;
    cairo_region_t* region = peer->shapeRegion();
    int count = cairo_region_num_rectangles(region), factor = peer->scale();
    std::vector<XRectangle> rectangles;
    rectangles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      rectangles.push_back({static_cast<short>(r.x * factor), static_cast<short>(r.y * factor),
                            static_cast<unsigned short>(r.width * factor),
                            static_cast<unsigned short>(r.height * factor)});
    }
    XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), ShapeBounding, 0,
                            0, rectangles.data(), count, ShapeSet, Unsorted);
    XFlush(GDK_WINDOW_XDISPLAY(window));
    return G_SOURCE_REMOVE;
  }

  void cancelShape() {
    if (shapeIdle_) g_source_remove(shapeIdle_);
    shapeIdle_ = 0;
    shapePending_ = false;
  }

  // Paints the content, with the window's alpha where a compositor runs.
  static gboolean draw(GtkWidget*, cairo_t* cairo, gpointer self) {
    auto* peer = static_cast<GtkWindowPeer*>(self);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    if (FILE* log = alphaLog()) {
      std::fprintf(log, "%.4f\n", peer->window_.alphaValue());
      std::fflush(log);
    }
    if (!peer->composited()) {
      // Not a pixel outside the shape: not every X server keeps GTK's painting within it.
      gdk_cairo_region(cairo, peer->shapeRegion());
      cairo_clip(cairo);
      cairo_set_source_surface(cairo, peer->content(), 0, 0);
      cairo_paint(cairo);
      return TRUE;
    }
    // Every pixel, the transparent corners too.
    double alpha = peer->window_.alphaValue();
    if (alpha <= 0) {
      // Fully faded: transparent. (Cairo takes a paint at alpha 0 for no paint at all, which
      // would leave the last frame of the fade on screen.)
      cairo_set_source_rgba(cairo, 0, 0, 0, 0);
      cairo_paint(cairo);
    } else {
      cairo_set_source_surface(cairo, peer->content(), 0, 0);
      cairo_paint_with_alpha(cairo, alpha);
    }
    if (peer->shapePending_) {
      peer->shapePending_ = false;
      // Once GDK has put this paint on the window.
      peer->shapeIdle_ = g_idle_add_full(G_PRIORITY_LOW, applyXShape, peer, nullptr);
    }
    return TRUE;
  }

  // Repaints on every frame while an alpha animation runs, and once more when it ends.
  void followAnimation() {
    if (tick_ || !window_.isAnimating()) return;
    tick_ = g_timeout_add(kFrameInterval, tick, this);
  }

  static gboolean tick(gpointer self) {
    auto* peer = static_cast<GtkWindowPeer*>(self);
    if (peer->widget_) gtk_widget_queue_draw(peer->widget_);
    if (peer->widget_ && peer->window_.isAnimating()) return G_SOURCE_CONTINUE;
    peer->tick_ = 0;
    return G_SOURCE_REMOVE;
  }

  void stopTicking() {
    if (tick_) g_source_remove(tick_);
    tick_ = 0;
  }

  const WindowModel& window_;
  std::shared_ptr<X11DesktopState> desktop_;
  GtkWidget* widget_ = nullptr;
  gulong drawHandler_ = 0;
  std::shared_ptr<cairo_surface_t> content_;
  int contentScale_ = 1;
  std::shared_ptr<cairo_region_t> shape_;  // of content_
  guint tick_ = 0;
  bool shapePending_ = false;  // composited: the X shape waits for a whole paint
  guint shapeIdle_ = 0;
  struct {
    int width = 0, height = 0;
  } size_;
};

}  // namespace

std::unique_ptr<WindowPeer> GtkWindowServer::makePeer(const WindowModel& window) {
  return std::make_unique<GtkWindowPeer>(window, desktop_);
}

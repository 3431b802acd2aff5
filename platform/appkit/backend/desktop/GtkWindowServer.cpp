#include <cairo.h>

#include <cmath>

#include "platform/appkit/NSWindow.h"
#include "platform/appkit/WindowRendering.h"
#include "platform/appkit/backend/desktop/DesktopParts.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/MainThread.h"

namespace {

constexpr guint kFrameInterval = 16;  // ms between frames of a fade

// One NSWindow's X11 window: made when the window is first ordered front, painted from the
// window's content, and gone with the NSWindow.
class GtkWindowPeer : public WindowPeer {
 public:
  explicit GtkWindowPeer(NSWindow& window) : window_(window) {}

  ~GtkWindowPeer() override {
    if (tick_) g_source_remove(tick_);
    if (!widget_) return;
    if (isMainThread()) {
      gtk_widget_destroy(widget_);
    } else {
      g_idle_add(
          [](gpointer widget) {
            gtk_widget_destroy(static_cast<GtkWidget*>(widget));
            return gboolean(G_SOURCE_REMOVE);
          },
          widget_);
    }
  }

  void orderFront() override {
    if (!widget_) makeWidget();
    place();
    gtk_widget_show(widget_);
    // Above ordinary windows, as the window's level asks.
    if (window_.level() > NSNormalWindowLevel) gdk_window_raise(gtk_widget_get_window(widget_));
    reshape();
    gtk_widget_queue_draw(widget_);
    followAnimation();
  }

  void orderOut() override {
    if (widget_) gtk_widget_hide(widget_);
    stopTicking();
  }

  void frameChanged() override {
    if (!widget_) return;
    place();
    if (gtk_widget_get_visible(widget_)) {
      if (window_.level() > NSNormalWindowLevel) gdk_window_raise(gtk_widget_get_window(widget_));
      reshape();
    }
  }

  void contentChanged() override {
    if (!widget_ || !gtk_widget_get_visible(widget_)) return;
    reshape();
    gtk_widget_queue_draw(widget_);
  }

  void alphaChanged() override {
    if (!widget_ || !gtk_widget_get_visible(widget_)) return;
    gtk_widget_queue_draw(widget_);
    followAnimation();
  }

 private:
  void makeWidget() {
    widget_ = gtk_window_new(GTK_WINDOW_POPUP);  // override-redirect: no manager moves it
    gtk_window_set_accept_focus(GTK_WINDOW(widget_), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(widget_), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(widget_), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_widget_set_app_paintable(widget_, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(widget_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget_, rgba);
    g_signal_connect(widget_, "draw", G_CALLBACK(draw), this);
    // Clicks pass through to whatever lies below.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget_, nothing);
    cairo_region_destroy(nothing);
  }

  void place() {
    GdkRectangle r = x11DesktopState().fromGlobal(window_.frame());
    int width = std::max(1, r.width), height = std::max(1, r.height);
    gtk_widget_set_size_request(widget_, width, height);
    gtk_window_resize(GTK_WINDOW(widget_), width, height);
    gtk_window_move(GTK_WINDOW(widget_), r.x, r.y);
    size_ = {width, height};
  }

  bool composited() const { return gdk_screen_is_composited(gtk_widget_get_screen(widget_)); }

  // Paints the content at full alpha in X11's orientation.
  void paintContent(cairo_t* cairo) const {
    cairo_save(cairo);
    cairo_translate(cairo, 0, size_.height);
    cairo_scale(cairo, 1, -1);
    drawWindowContent(window_, cairo);
    cairo_restore(cairo);
  }

  // Without a compositor the server ignores alpha, so the window takes the shape of what it
  // paints (its rounded corners); with one, the window stays rectangular and alpha does the rest.
  void reshape() {
    if (composited()) {
      gtk_widget_shape_combine_region(widget_, nullptr);
      return;
    }
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size_.width, size_.height);
    cairo_t* cairo = cairo_create(mask);
    paintContent(cairo);
    cairo_destroy(cairo);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(widget_, shape);
    cairo_region_destroy(shape);
    cairo_surface_destroy(mask);
  }

  static gboolean draw(GtkWidget*, cairo_t* cairo, gpointer self) {
    auto* peer = static_cast<GtkWindowPeer*>(self);
    cairo_save(cairo);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cairo, 0, 0, 0, 0);
    cairo_paint(cairo);
    cairo_restore(cairo);
    cairo_push_group(cairo);
    peer->paintContent(cairo);
    cairo_pop_group_to_source(cairo);
    if (peer->composited()) {
      cairo_paint_with_alpha(cairo, peer->window_.alphaValue());
    } else {
      cairo_paint(cairo);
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
    gtk_widget_queue_draw(peer->widget_);
    if (peer->window_.isAnimating()) return G_SOURCE_CONTINUE;
    peer->tick_ = 0;
    return G_SOURCE_REMOVE;
  }

  void stopTicking() {
    if (tick_) g_source_remove(tick_);
    tick_ = 0;
  }

  NSWindow& window_;
  GtkWidget* widget_ = nullptr;
  guint tick_ = 0;
  struct {
    int width = 1, height = 1;
  } size_;
};

}  // namespace

std::unique_ptr<WindowPeer> GtkWindowServer::makePeer(NSWindow& window) {
  return std::make_unique<GtkWindowPeer>(window);
}

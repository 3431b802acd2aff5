#include "host/plugins/gtk4/ResultsGtk4.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>

#include "host/plugins/gdk/WaylandSync.h"
#endif

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/common/WindowResults.h"
#include "host/plugins/gdk/DesktopAppearance.h"
#include "host/plugins/gdk/Panels.h"

namespace trovik_gtk4 {

namespace {

GtkWindow* noted = nullptr;  // weak: the window the last action came from

// The weak pointer is tied to the address of `noted`, not to its value. It is taken off the old
// window before the change, or that window's end would set `noted` to null while it holds the new
// one.
void noteWindow(GtkWindow* window) {
  if (noted == window) return;
  if (noted) g_object_remove_weak_pointer(G_OBJECT(noted), reinterpret_cast<gpointer*>(&noted));
  noted = window;
  if (noted) g_object_add_weak_pointer(G_OBJECT(noted), reinterpret_cast<gpointer*>(&noted));
}

// False for a null display, and in a build without GDK's Wayland backend, where prepareAction then
// leaves every context as it came.
bool onWayland(GdkDisplay* display) {
#ifdef GDK_WINDOWING_WAYLAND
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

// --- The clipboard ---

unsigned latestOffer = 0;  // the number of the newest offer made
bool watching = false;     // what came of the newest offer is not known yet

// The newest offer is cancelled when the clipboard stops being this process's before the
// compositor has answered the offer (GTK lets a cancelled content go, and says so).
void clipboardChanged(GdkClipboard* clipboard, gpointer) {
  if (!watching || gdk_clipboard_is_local(clipboard)) return;
  watching = false;
  if (trovik_plugin::WindowResults* results = trovik_plugin::windowResults())
    results->copyCancelled();
}

// The bytes as the service sent them, under both names readers ask for; shared, not copied. What
// came of the offer goes to the results: taken once the compositor has answered the offer without
// cancelling it (GTK lets a cancelled content go as it reads the cancellation).
bool putOnClipboard(std::shared_ptr<const std::string> text) {
  GdkDisplay* display =
      noted ? gtk_widget_get_display(GTK_WIDGET(noted)) : gdk_display_get_default();
  if (!display) return false;
  auto* held = new std::shared_ptr<const std::string>(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*held)->data(), (*held)->size(),
      [](gpointer text) { delete static_cast<std::shared_ptr<const std::string>*>(text); }, held);
  GdkContentProvider* kinds[] = {
      gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", bytes),
      gdk_content_provider_new_for_bytes("text/plain", bytes),
  };
  GdkContentProvider* provider = gdk_content_provider_new_union(kinds, G_N_ELEMENTS(kinds));
  GdkClipboard* clipboard = gdk_display_get_clipboard(display);
  static GdkClipboard* watched = nullptr;
  if (watched != clipboard) {
    watched = clipboard;
    g_signal_connect(clipboard, "changed", G_CALLBACK(clipboardChanged), nullptr);
  }
  unsigned number = ++latestOffer;
  watching = false;  // the offer it replaces is no longer watched
  bool set = gdk_clipboard_set_content(clipboard, provider);
  watching = set;
  g_object_unref(provider);
  g_bytes_unref(bytes);
  if (!set) return false;
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    trovik_plugin::afterCompositor(
        gdk_wayland_display_get_wl_display(display), [number, clipboard] {
          trovik_plugin::WindowResults* results = trovik_plugin::windowResults();
          if (number != latestOffer || !watching || !gdk_clipboard_is_local(clipboard)) return;
          watching = false;
          if (results) results->copyTaken();
        });
    return true;
  }
#endif
  if (trovik_plugin::WindowResults* results = trovik_plugin::windowResults()) results->copyTaken();
  return true;
}

// --- The panel ---

void clearPopover(GtkWidget** popover);

struct Panel {
  GtkWidget* popover = nullptr;  // weak: its parent owns it
  cairo_surface_t* pixels = nullptr;
  double alpha = 0;
  std::optional<trovik_plugin::PanelText> text;

  ~Panel() {
    clearPopover(&popover);
    if (pixels) cairo_surface_destroy(pixels);
  }
};

// Takes the field's address, since that is what the weak pointer was registered with. A field
// already emptied by the popover's end returns at once.
void clearPopover(GtkWidget** popover) {
  if (!*popover) return;
  GtkWidget* gone = *popover;
  // The weak pointer and the field are cleared before the popover is closed, so the calls below
  // work on the local copy and nothing can reach the popover through the Panel meanwhile.
  g_object_remove_weak_pointer(G_OBJECT(gone), reinterpret_cast<gpointer*>(popover));
  *popover = nullptr;
  gtk_popover_popdown(GTK_POPOVER(gone));
  // A popover attached with gtk_widget_set_parent has to be detached by hand; this drops the
  // parent's reference.
  gtk_widget_unparent(gone);
}

trovik_plugin::Panels<Panel>& panels() {
  static trovik_plugin::Panels<Panel> all;
  return all;
}

// The PNG as a cairo surface drawn in points.
cairo_surface_t* decodePNG(GBytes* png, double scale) {
  // GDK decodes the PNG into a texture, whose pixels are then copied into a cairo surface that the
  // caller owns. Either step can fail, and the result is then nullptr.
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(png, &error);
  if (!texture) {
    g_warning("Trovik: the panel's pixels cannot be read: %s", error ? error->message : "");
    if (error) g_error_free(error);
    return nullptr;
  }
  int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(texture);
    return nullptr;
  }
  // Writing to the surface's memory directly needs a flush before and mark_dirty after, or cairo
  // may work with stale contents. The texture downloads in the layout of ARGB32, so no conversion
  // is needed; the stride tells it where each row starts.
  cairo_surface_flush(surface);
  gdk_texture_download(texture, cairo_image_surface_get_data(surface),
                       gsize(cairo_image_surface_get_stride(surface)));
  cairo_surface_mark_dirty(surface);
  // At a scale of 2, 600 x 400 pixels cover 300 x 200 points.
  cairo_surface_set_device_scale(surface, scale, scale);
  g_object_unref(texture);
  return surface;
}

// Without pixels, as after a failed decode, the area stays empty. The alpha is read at each draw,
// so a fade needs only a new value and a redraw.
void drawPanel(GtkDrawingArea*, cairo_t* cairo, int, int, gpointer data) {
  auto* panel = static_cast<Panel*>(data);
  if (!panel->pixels) return;
  cairo_set_source_surface(cairo, panel->pixels, 0, 0);
  cairo_paint_with_alpha(cairo, panel->alpha);
}

// The popover's own frame and background go: only the panel's pixels show.
void styleOnce(GdkDisplay* display) {
  // Showing panels again on the same display adds no second provider.
  static GdkDisplay* styled = nullptr;
  if (styled == display) return;
  styled = display;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css,
                                  "popover.trovik-panel, popover.trovik-panel > contents {"
                                  " background: none; border: none; box-shadow: none;"
                                  " padding: 0; margin: 0; border-radius: 0; min-width: 0;"
                                  " min-height: 0; }",
                                  -1);
  // One step above the application's priority, so that these rules win over the file manager's own
  // style sheet.
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  g_object_unref(css);
}

// The popover's accessible name and description as the panel's text says (its role, an alert,
// which assistive technology reads as it shows, is given when it is made).
void describePanel(Panel& panel) {
  if (!panel.popover || !panel.text) return;
  gtk_accessible_update_property(GTK_ACCESSIBLE(panel.popover), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 panel.text->name.c_str(), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                 panel.text->description.c_str(), -1);
}

bool setPanelText(std::uint64_t id, const trovik_plugin::PanelText& text) {
  Panel& panel = panels().at(id);
  panel.text = text;
  describePanel(panel);
  // GTK 4 (4.8, Debian 12's) tells assistive technology nothing as a popover shows, whatever its
  // role: the alert is there for a screen reader's review, and a desktop notification says what
  // it says.
  return false;
}

// A popover on the window's content, placed with its top left corner at the frame's: GTK maps it
// as a popup of the window, where it is placed, taking neither the focus nor the clicks.
void showPanel(std::uint64_t id, GBytes* png, double x, double y, double width, double height,
               double scale, double alpha) {
  GtkWidget* content = noted ? gtk_window_get_child(noted) : nullptr;
  if (!content || !gtk_widget_get_realized(GTK_WIDGET(noted))) return;
  Panel& panel = panels().show(id, decodePNG(png, scale), alpha);
  int w = std::max(1, int(width + 0.5)), h = std::max(1, int(height + 0.5));
  if (panel.popover && gtk_widget_get_parent(panel.popover) != content)
    clearPopover(&panel.popover);
  if (!panel.popover) {
    styleOnce(gtk_widget_get_display(content));
    GtkWidget* area = gtk_drawing_area_new();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), drawPanel, &panel, nullptr);
    gtk_widget_set_can_target(area, FALSE);
    // A notification's role where assistive technology is to be told; GTK's own otherwise.
    bool notification = !panel.text || panel.text->role == trovik_protocol::kRoleNotification;
    panel.popover = notification ? GTK_WIDGET(g_object_new(GTK_TYPE_POPOVER, "accessible-role",
                                                           GTK_ACCESSIBLE_ROLE_ALERT, nullptr))
                                 : gtk_popover_new();
    GtkPopover* popover = GTK_POPOVER(panel.popover);
    gtk_widget_add_css_class(panel.popover, "trovik-panel");
    gtk_popover_set_autohide(popover, FALSE);
    gtk_popover_set_has_arrow(popover, FALSE);
    gtk_popover_set_position(popover, GTK_POS_BOTTOM);
    gtk_widget_set_can_focus(panel.popover, FALSE);
    gtk_widget_set_focusable(panel.popover, FALSE);
    gtk_widget_set_can_target(panel.popover, FALSE);
    gtk_popover_set_child(popover, area);
    gtk_widget_set_parent(panel.popover, content);
    g_object_add_weak_pointer(G_OBJECT(panel.popover), reinterpret_cast<gpointer*>(&panel.popover));
  }
  describePanel(panel);
  GtkWidget* area = gtk_popover_get_child(GTK_POPOVER(panel.popover));
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), w);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), h);
  // The frame is in the window's points; the popover points at a line along its top edge.
  double cx = x, cy = y;
  gtk_widget_translate_coordinates(GTK_WIDGET(noted), content, x, y, &cx, &cy);
  GdkRectangle edge{int(cx + (cx < 0 ? -0.5 : 0.5)), int(cy + (cy < 0 ? -0.5 : 0.5)) - 1, w, 1};
  gtk_popover_set_pointing_to(GTK_POPOVER(panel.popover), &edge);
  if (gtk_widget_get_visible(panel.popover))
    gtk_popover_present(GTK_POPOVER(panel.popover));
  else
    gtk_popover_popup(GTK_POPOVER(panel.popover));
  gtk_widget_queue_draw(area);
}

void setPanelAlpha(std::uint64_t id, double alpha) {
  Panel* panel = panels().fade(id, alpha);
  if (panel && panel->popover)
    gtk_widget_queue_draw(gtk_popover_get_child(GTK_POPOVER(panel->popover)));
}

void closePanel(std::uint64_t id) {
  panels().close(id);
}

// --- The keyboard ---

// Whether the noted window is the active one (GTK follows the compositor's keyboard focus).
bool hasKeyboard() {
  return noted && gtk_window_is_active(noted);
}

void activeChanged(GtkWindow* window, GParamSpec*, gpointer) {
  if (!gtk_window_is_active(window)) return;
  if (trovik_plugin::WindowResults* results = trovik_plugin::windowResults())
    results->keyboardEntered();
}

// The same text on the display's primary selection (Wayland: the primary-selection protocol,
// where the compositor has it).
void putOnPrimary(std::shared_ptr<const std::string> text) {
  GdkDisplay* display =
      noted ? gtk_widget_get_display(GTK_WIDGET(noted)) : gdk_display_get_default();
  if (!display) return;
  auto* held = new std::shared_ptr<const std::string>(std::move(text));
  GBytes* bytes = g_bytes_new_with_free_func(
      (*held)->data(), (*held)->size(),
      [](gpointer text) { delete static_cast<std::shared_ptr<const std::string>*>(text); }, held);
  GdkContentProvider* kinds[] = {
      gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", bytes),
      gdk_content_provider_new_for_bytes("text/plain", bytes),
  };
  GdkContentProvider* provider = gdk_content_provider_new_union(kinds, G_N_ELEMENTS(kinds));
  gdk_clipboard_set_content(gdk_display_get_primary_clipboard(display), provider);
  g_object_unref(provider);
  g_bytes_unref(bytes);
}

void subscribe() {
  // Listens for the keyboard's return to the window.
  trovik_plugin::connectOnce(noted, "trovik-keyboard", "notify::is-active",
                             G_CALLBACK(activeChanged));
  trovik_plugin::subscribeWindowResults({putOnClipboard,
                                         showPanel,
                                         setPanelAlpha,
                                         closePanel,
                                         hasKeyboard,
                                         {},
                                         putOnPrimary,
                                         setPanelText,
                                         {}});
}

}  // namespace

void prepareAction(trovik_plugin::Context& context, GtkWindow* window) {
  if (!window) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (!onWayland(display)) return;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface) return;
  noteWindow(window);
  subscribe();
  context.display = "wayland";
  context.results = "caller";
  // The window's own points: its widget, without the shadow its surface has around it.
  double shadowX = 0, shadowY = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &shadowX, &shadowY);
  context.window = trovik_plugin::Rect{0, 0, double(gtk_widget_get_width(GTK_WIDGET(window))),
                                       double(gtk_widget_get_height(GTK_WIDGET(window)))};
  context.monitor.reset();
  context.workarea.reset();
  context.pointer.reset();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    double x = 0, y = 0;
    if (gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr))
      context.pointer = std::pair{x - shadowX, y - shadowY};
  }
  context.scale = gdk_surface_get_scale_factor(surface);
  // How the desktop looks here, for the panel the service draws for this window.
  context.appearance =
      trovik_plugin::desktopAppearance(G_OBJECT(gtk_settings_get_for_display(display)), 1);
}

}  // namespace trovik_gtk4

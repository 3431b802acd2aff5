#include "host/plugins/gtk3/ResultsGtk3.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>

#include "host/plugins/gdk/WaylandSync.h"
#endif

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/common/WindowResults.h"
#include "host/plugins/gdk/DesktopAppearance.h"
#include "host/plugins/gdk/Panels.h"
#include "host/plugins/gtk3/Gtk3Context.h"
#include "host/plugins/menus/ProviderMenus.h"

namespace trovik_gtk3 {

namespace {

GtkWidget* noted = nullptr;  // weak

// The noted widget need not be a window itself. gtk_widget_get_toplevel returns the topmost
// ancestor even when that is no window, hence the type check; the realized check means that
// callers can count on its GdkWindow.
GtkWidget* notedToplevel() {
  if (!noted) return nullptr;
  GtkWidget* toplevel = gtk_widget_get_toplevel(noted);
  return GTK_IS_WINDOW(toplevel) && gtk_widget_get_realized(toplevel) ? toplevel : nullptr;
}

// --- The clipboard ---

using SharedText = std::shared_ptr<const std::string>;

// One offer of a copy: the text it serves, and which offer it is.
struct Offer {
  SharedText text;
  unsigned number;
};

unsigned latestOffer = 0;  // the number of the newest offer made
unsigned latestGone = 0;   // the number of the newest offer let go while it was the newest

void serveText(GtkClipboard*, GtkSelectionData* data, guint, gpointer offer) {
  const SharedText& bytes = static_cast<const Offer*>(offer)->text;
  // The bytes as the service sent them.
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                         reinterpret_cast<const guchar*>(bytes->data()), gint(bytes->size()));
}

// GTK lets an offer go when another takes its place, or when the compositor cancels it (Wayland):
// the newest offer let go is a cancelled copy.
void offerGone(GtkClipboard*, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  bool newest = offer->number == latestOffer;
  if (newest) latestGone = offer->number;
  delete offer;
  if (!newest) return;
  g_idle_add(
      [](gpointer) {
        if (trovik_plugin::WindowResults* results = trovik_plugin::windowResults())
          results->copyCancelled();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

// The clipboard shares the text the subscription read off the main thread: at 100,000 paths a
// copy of it (megabytes of fresh pages) would hold Thunar's main thread for tens of milliseconds
// on a machine where first touches of memory are dear. What came of the offer goes to the
// results: taken once the compositor has answered the offer without cancelling it.
bool putOnClipboard(SharedText text) {
  GtkWidget* toplevel = notedToplevel();
  GdkDisplay* display = toplevel ? gtk_widget_get_display(toplevel) : gdk_display_get_default();
  if (!display) return false;
  static GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
      {const_cast<gchar*>("UTF8_STRING"), 0, 0},
  };
  unsigned number = ++latestOffer;  // before the set: the offer it replaces is let go inside
  auto* offer = new Offer{std::move(text), number};
  if (!gtk_clipboard_set_with_data(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD),
                                   targets, G_N_ELEMENTS(targets), serveText, offerGone, offer)) {
    delete offer;
    return false;
  }
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // GTK hands a cancellation on as an event of its own: the check waits for GTK's events.
    trovik_plugin::afterCompositor(gdk_wayland_display_get_wl_display(display), [number] {
      g_idle_add_full(
          G_PRIORITY_LOW,
          [](gpointer data) {
            unsigned number = GPOINTER_TO_UINT(data);
            trovik_plugin::WindowResults* results = trovik_plugin::windowResults();
            // Still the newest offer, and not let go: taken.
            if (results && number == latestOffer && latestGone != number) results->copyTaken();
            return G_SOURCE_REMOVE;
          },
          GUINT_TO_POINTER(number), nullptr);
    });
    return true;
  }
#endif
  if (trovik_plugin::WindowResults* results = trovik_plugin::windowResults()) results->copyTaken();
  return true;
}

// --- The panel ---

struct Panel {
  GtkWidget* popup = nullptr;
  cairo_surface_t* pixels = nullptr;
  double alpha = 0;
  std::optional<trovik_plugin::PanelText> text;

  // The popup goes first: its draw handler reads this Panel, pixels included.
  ~Panel() {
    if (popup) gtk_widget_destroy(popup);
    if (pixels) cairo_surface_destroy(pixels);
  }
};

trovik_plugin::Panels<Panel>& panels() {
  static trovik_plugin::Panels<Panel> all;
  return all;
}

// Gives a surface that the caller owns, or nullptr if the PNG cannot be read. Cairo pulls the
// bytes piece by piece through the callback, and `at` marks how far it has come.
cairo_surface_t* decodePNG(GBytes* png, double scale) {
  struct Source {
    const guchar* data;
    gsize size, at;
  } source{static_cast<const guchar*>(g_bytes_get_data(png, nullptr)), g_bytes_get_size(png), 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* s = static_cast<Source*>(closure);
        // `at` never passes `size`, so the subtraction cannot wrap. With 100 bytes, 96 of them
        // read, a request for 8 finds 4 left and fails instead of reading past the end.
        if (s->size - s->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, s->data + s->at, length);
        s->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &source);
  // Cairo reports failure through an error surface, not a null pointer, and that surface is
  // released too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // With a scale of 2, an image 600 pixels wide covers 300 points.
  cairo_surface_set_device_scale(surface, scale, scale);  // drawn in points
  return surface;
}

// The SOURCE operator replaces what is there with full transparency, where OVER would leave it
// unchanged; the pixels are then blended on top at the panel's alpha. Returning TRUE keeps GTK's
// own drawing of the window from running.
gboolean drawPanel(GtkWidget*, cairo_t* cairo, gpointer data) {
  auto* panel = static_cast<Panel*>(data);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cairo, 0, 0, 0, 0);
  cairo_paint(cairo);
  if (panel->pixels) {
    cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cairo, panel->pixels, 0, 0);
    cairo_paint_with_alpha(cairo, panel->alpha);
  }
  return TRUE;
}

// The popup's accessible object as the panel's text says: a notification (ATK_ROLE_NOTIFICATION,
// which assistive technology reads as it shows) named by the title, described by the detail.
void describePanel(Panel& panel) {
  if (!panel.popup || !panel.text) return;
  AtkObject* accessible = gtk_widget_get_accessible(panel.popup);
  if (!accessible) return;
  atk_object_set_role(accessible, panel.text->role == trovik_protocol::kRoleNotification
                                      ? ATK_ROLE_NOTIFICATION
                                      : ATK_ROLE_WINDOW);
  atk_object_set_name(accessible, panel.text->name.c_str());
  atk_object_set_description(accessible, panel.text->description.c_str());
}

// Whether GTK's accessibility bridge tells assistive technology: it is loaded unless
// NO_AT_BRIDGE=1, and reaches someone only where an accessibility bus runs.
bool accessibilityBridgeOn() {
  const char* off = std::getenv("NO_AT_BRIDGE");
  return !(off && std::strcmp(off, "1") == 0) && trovik_plugin::accessibilityBusRuns();
}

bool setPanelText(std::uint64_t id, const trovik_plugin::PanelText& text) {
  Panel& panel = panels().at(id);
  panel.text = text;
  describePanel(panel);
  return accessibilityBridgeOn();
}

// A popup window with a parent: GTK maps it above the parent (a subsurface on Wayland), where it
// is placed, taking neither the focus nor the clicks.
void showPanel(std::uint64_t id, GBytes* png, double x, double y, double width, double height,
               double scale, double alpha) {
  GtkWidget* toplevel = notedToplevel();
  if (!toplevel) return;
  Panel& panel = panels().show(id, decodePNG(png, scale), alpha);
  if (!panel.popup) {
    panel.popup = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWindow* window = GTK_WINDOW(panel.popup);
    gtk_window_set_transient_for(window, GTK_WINDOW(toplevel));
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_widget_set_app_paintable(panel.popup, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(toplevel))) {
      gtk_widget_set_visual(panel.popup, rgba);
    }
    g_signal_connect(panel.popup, "draw", G_CALLBACK(drawPanel), &panel);
    gtk_widget_realize(panel.popup);
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(panel.popup, nothing);
    cairo_region_destroy(nothing);
  }
  describePanel(panel);  // before it maps, so that it is announced with its words
  int w = std::max(1, int(width + 0.5)), h = std::max(1, int(height + 0.5));
  gtk_widget_set_size_request(panel.popup, w, h);
  gtk_window_resize(GTK_WINDOW(panel.popup), w, h);
  gtk_window_move(GTK_WINDOW(panel.popup), int(x + (x < 0 ? -0.5 : 0.5)),
                  int(y + (y < 0 ? -0.5 : 0.5)));
  gtk_widget_show(panel.popup);
  gtk_widget_queue_draw(panel.popup);
}

void setPanelAlpha(std::uint64_t id, double alpha) {
  Panel* panel = panels().fade(id, alpha);
  if (panel && panel->popup) gtk_widget_queue_draw(panel->popup);
}

void closePanel(std::uint64_t id) {
  panels().close(id);
}

// --- The keyboard ---

// Whether the noted window has the keyboard: GTK follows the compositor's keyboard focus (a
// context menu's popup has it while it is open).
bool hasKeyboard() {
  GtkWidget* toplevel = notedToplevel();
  return toplevel && gtk_window_has_toplevel_focus(GTK_WINDOW(toplevel));
}

gboolean keyboardBack(GtkWidget*, GdkEvent*, gpointer) {
  if (trovik_plugin::WindowResults* results = trovik_plugin::windowResults())
    results->keyboardEntered();
  return FALSE;  // GTK's own handling goes on
}

// The same text on the display's primary selection (Wayland: the primary-selection protocol,
// where the compositor has it).
void putOnPrimary(SharedText text) {
  GtkWidget* toplevel = notedToplevel();
  GdkDisplay* display = toplevel ? gtk_widget_get_display(toplevel) : gdk_display_get_default();
  if (!display) return;
  static GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
      {const_cast<gchar*>("UTF8_STRING"), 0, 0},
  };
  auto* offer = new Offer{std::move(text), 0};
  if (!gtk_clipboard_set_with_data(
          gtk_clipboard_get_for_display(display, GDK_SELECTION_PRIMARY), targets,
          G_N_ELEMENTS(targets), serveText,
          [](GtkClipboard*, gpointer offer) { delete static_cast<Offer*>(offer); }, offer))
    delete offer;
}

void subscribe() {
  // Listens for the keyboard's return to the window.
  trovik_plugin::connectOnce(notedToplevel(), "trovik-keyboard", "focus-in-event",
                             G_CALLBACK(keyboardBack));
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

// The window's visible part in its own coordinates: its content and title bar, without the
// shadow that client-side decorations draw around them.
GdkRectangle visibleArea(GtkWidget* toplevel) {
  GtkAllocation whole;
  gtk_widget_get_allocation(toplevel, &whole);
  GdkRectangle area{0, 0, whole.width, whole.height};
  // Until a visible part is found, `area` is the whole allocation, which is also the answer if
  // there is none. The first part replaces it, since a union with the whole would bring the shadow
  // back.
  bool any = false;
  for (GtkWidget* part :
       {gtk_bin_get_child(GTK_BIN(toplevel)), gtk_window_get_titlebar(GTK_WINDOW(toplevel))}) {
    if (!part || !gtk_widget_get_visible(part)) continue;
    GtkAllocation allocation;
    gtk_widget_get_allocation(part, &allocation);
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(part, toplevel, 0, 0, &x, &y)) continue;
    GdkRectangle r{x, y, allocation.width, allocation.height};
    if (!any) {
      area = r;
      any = true;
    } else {
      // A title bar at (26, 23) of 800 x 46 and content at (26, 69) of 800 x 554 give (26, 23) of
      // 800 x 600.
      gdk_rectangle_union(&area, &r, &area);
    }
  }
  return area;
}

}  // namespace

// The old weak pointer must be removed before `noted` changes: it is registered on the variable's
// address, and the old window's end would otherwise clear the new window from it.
void noteWindow(GtkWidget* window) {
  if (noted == window) return;
  if (noted) g_object_remove_weak_pointer(G_OBJECT(noted), reinterpret_cast<gpointer*>(&noted));
  noted = window;
  if (noted) g_object_add_weak_pointer(G_OBJECT(noted), reinterpret_cast<gpointer*>(&noted));
}

GtkWidget* notedWindow() {
  return noted;
}

void prepareAction(trovik_plugin::Context& context) {
  if (context.display != std::string("wayland")) return;
  GtkWidget* toplevel = notedToplevel();
  if (!toplevel) return;
  subscribe();
  GdkWindow* window = gtk_widget_get_window(toplevel);
  context.results = "caller";
  GdkRectangle area = visibleArea(toplevel);
  context.window =
      trovik_plugin::Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
  context.monitor.reset();
  context.workarea.reset();
  context.pointer.reset();
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    double x = 0, y = 0;
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    context.pointer = std::pair{x, y};
  }
  context.scale = gdk_window_get_scale_factor(window);
  // How the desktop looks here, for the panel the service draws for this window. GTK 3 gives its
  // text GDK_DPI_SCALE times the settings' resolution.
  double dpiScale = 1;
  if (const char* env = std::getenv("GDK_DPI_SCALE")) {
    double value = g_ascii_strtod(env, nullptr);
    if (value > 0) dpiScale = value;
  }
  context.appearance = trovik_plugin::desktopAppearance(
      G_OBJECT(gtk_settings_get_for_screen(gtk_widget_get_screen(toplevel))), dpiScale);
}

void activateItem(gpointer item, gpointer) {
  trovik_plugin::guardedVoid("the action could not be sent", [item] {
    trovik_plugin::Context context = trovik_plugin::gtk3Context(notedWindow());
    prepareAction(context);  // Wayland: the results come back to this window
    trovik_plugin::activateItem(item, context);
  });
}

}  // namespace trovik_gtk3

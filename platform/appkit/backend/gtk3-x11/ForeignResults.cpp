// Another process's results on this display: its text on the CLIPBOARD through this backend's
// pasteboard, and its panels, already rendered, as this backend's windows (the same X11 windows,
// shapes and fades as a panel of this process's own).
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/appkit/PasteboardTypes.h"
#include "platform/appkit/backend/gtk3-x11/Gtk3X11Backend.h"
#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"

namespace gtk3_x11_backend {

namespace {

using Surface = std::shared_ptr<cairo_surface_t>;

Surface decodePNG(const std::string& png) {
  struct Reader {
    const std::string& bytes;
    std::size_t at = 0;
  } reader{png};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return Surface(surface, cairo_surface_destroy);
}

// A panel as the window server sees a window: its frame, its pixels and its opacity, as the
// process that rendered it last said. Fades come as a series of opacities, not as an animation.
class ForeignPanel : public WindowModel {
 public:
  NSRect frame() const override { return frame_; }
  bool floatsAboveNormalWindows() const override { return true; }
  bool ignoresMouseEvents() const override { return true; }
  double alphaValue() const override { return alpha_; }
  bool isAnimating() const override { return false; }

  // The pixels at the scale they came in; at another, redrawn to fill the frame at that scale.
  Surface renderContent(double scale) const override {
    if (!pixels_) return nullptr;
    if (scale == pixelScale_) return pixels_;
    int width = std::max(1, int(std::lround(frame_.size.width * scale)));
    int height = std::max(1, int(std::lround(frame_.size.height * scale)));
    Surface scaled(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                   cairo_surface_destroy);
    cairo_t* cairo = cairo_create(scaled.get());
    cairo_scale(cairo, double(width) / cairo_image_surface_get_width(pixels_.get()),
                double(height) / cairo_image_surface_get_height(pixels_.get()));
    cairo_set_source_surface(cairo, pixels_.get(), 0, 0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    return scaled;
  }
  std::string renderPNG(double) const override { return png_; }
  WindowAccessibilityRecord accessibility() const override { return text_; }

  NSRect frame_{};
  WindowAccessibilityRecord text_;
  double alpha_ = 1;
  Surface pixels_;
  double pixelScale_ = 1;
  std::string png_;
  std::unique_ptr<WindowPeer> peer_;  // last: it goes before what it reads
};

// Never destroyed: a static's destructor would take a panel's window apart after GTK's own statics
// (and the window server's) may have gone. closeAllPanels() empties it in order while GTK lives.
std::map<std::uint64_t, std::unique_ptr<ForeignPanel>>& panels() {
  static auto* all = new std::map<std::uint64_t, std::unique_ptr<ForeignPanel>>;
  return *all;
}

// The words of panels whose pictures are yet to come.
std::map<std::uint64_t, WindowAccessibilityRecord>& pendingTexts() {
  static std::map<std::uint64_t, WindowAccessibilityRecord> all;
  return all;
}

}  // namespace

PointerPlace pointerPlace() {
  PointerPlace place;
  std::shared_ptr<X11DesktopState> desktop = installedDesktop();
  if (!desktop) return place;
  place.pointer = desktop->mouseLocation();
  place.modifiers = desktop->modifierFlags();
  place.appearance = desktop->appearance();
  std::vector<ScreenRecord> screens = desktop->screens();
  if (screens.empty()) return place;
  place.screen = screens.front();
  for (const ScreenRecord& screen : screens) {
    if (NSMouseInRect(place.pointer, screen.frame, false)) {
      place.screen = screen;
      break;
    }
  }
  return place;
}

bool putText(std::shared_ptr<const std::string> text) {
  std::shared_ptr<GtkPasteboardServer> pasteboard = installedPasteboard();
  if (!pasteboard) return false;
  pasteboard->clearContents();
  return pasteboard->write(NSPasteboardTypeString, std::move(text)) && pasteboard->owned();
}

namespace {

std::shared_ptr<const std::string>& primaryText() {
  static std::shared_ptr<const std::string> text;  // main thread
  return text;
}

}  // namespace

bool putPrimaryText(std::shared_ptr<const std::string> text) {
  GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  if (!primary || !text) return false;
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  int count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  primaryText() = std::move(text);
  // The text the service sent is valid UTF-8; GTK makes each text target of it.
  bool taken = gtk_clipboard_set_with_data(
      primary, targets, guint(count),
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        if (const auto& served = primaryText())
          gtk_selection_data_set_text(data, served->data(), gint(served->size()));
      },
      [](GtkClipboard*, gpointer) {}, nullptr);
  gtk_target_table_free(targets, count);
  return taken;
}

bool showPanel(std::uint64_t id, const std::string& png, NSRect frame, double scale, double alpha) {
  std::shared_ptr<GtkWindowServer> windows = installedWindows();
  Surface pixels = decodePNG(png);
  if (!windows || !pixels || !(scale > 0)) return false;
  std::unique_ptr<ForeignPanel>& slot = panels()[id];
  bool shown = slot != nullptr;
  if (!slot) slot = std::make_unique<ForeignPanel>();
  ForeignPanel& panel = *slot;
  panel.frame_ = frame;
  panel.alpha_ = std::clamp(alpha, 0.0, 1.0);
  panel.pixels_ = std::move(pixels);
  panel.pixelScale_ = scale;
  panel.png_ = png;
  if (auto text = pendingTexts().find(id); text != pendingTexts().end()) {
    panel.text_ = std::move(text->second);
    pendingTexts().erase(text);
  }
  if (!shown) {
    panel.peer_ = windows->makePeer(panel);
    panel.peer_->orderFront();
  } else {
    panel.peer_->frameChanged();
    panel.peer_->contentChanged();
    panel.peer_->alphaChanged();
  }
  return true;
}

void setPanelText(std::uint64_t id, WindowAccessibilityRecord text) {
  pendingTexts()[id] = std::move(text);
}

void setPanelAlpha(std::uint64_t id, double alpha) {
  auto found = panels().find(id);
  if (found == panels().end()) return;
  found->second->alpha_ = std::clamp(alpha, 0.0, 1.0);
  found->second->peer_->alphaChanged();
}

void closePanel(std::uint64_t id) {
  pendingTexts().erase(id);
  auto found = panels().find(id);
  if (found == panels().end()) return;
  found->second->peer_->orderOut();
  panels().erase(found);
}

void closeAllPanels() {
  pendingTexts().clear();
  while (!panels().empty()) closePanel(panels().begin()->first);
}

}  // namespace gtk3_x11_backend

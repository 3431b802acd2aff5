/*
 * Draws system symbols and bitmaps into a cairo context and builds the image objects that stand
 * for them. A symbol image holds only a name and sizes; its drawing is looked up in the catalogue
 * and parsed on first use, then kept for later draws. A bitmap owns a cairo surface that is drawn,
 * read pixel by pixel or encoded. Both kinds of drawing turn the y axis over, since SVG and cairo
 * surfaces count rows downwards while the rectangles here count upwards.
 */
#include "platform/appkit/NSImage.h"

#include <librsvg/rsvg.h>

#include <map>
#include <mutex>

#include "platform/appkit/CairoBridge.h"
#include "platform/appkit/SymbolCatalog.h"

namespace {

// Parsed drawings, shared by every image of the same symbol.
RsvgHandle* symbolHandle(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, RsvgHandle*> handles;
  // Held through the parse as well, so two threads asking for the same new name cannot both parse
  // it.
  std::lock_guard lock(mutex);
  auto it = handles.find(name);
  if (it != handles.end()) return it->second;
  const SymbolDrawing* drawing = findSymbolDrawing(name);
  RsvgHandle* handle = nullptr;
  if (drawing) {
    handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(drawing->svg.data()),
                                       drawing->svg.size(), nullptr);
  }
  // Null is stored too, so a name without a drawing, or one that failed to parse, is not tried
  // again. The map keeps its handles for good; callers borrow the pointer and must not unref it.
  handles[name] = handle;
  return handle;
}

// Cairo calls this repeatedly with successive chunks of the PNG, so each must be appended and none
// may replace what came before.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

constexpr double kDefaultSymbolPointSize = 13.0;

}  // namespace

void drawSymbolShape(cairo_t* cairo, const std::string& symbolName, NSRect rect) {
  RsvgHandle* handle = symbolHandle(symbolName);
  // Returning before cairo_save keeps the saves and restores balanced.
  if (!handle || rect.size.width <= 0 || rect.size.height <= 0) return;
  cairo_save(cairo);
  // The drawing's own y axis points down: flip it into the rectangle.
  cairo_translate(cairo, rect.origin.x, rect.origin.y + rect.size.height);
  // For a rectangle at y 10 with height 20, the drawing's y 0 lands at 30, the top edge, and its y
  // 20 lands at 10.
  cairo_scale(cairo, 1, -1);
  RsvgRectangle viewport{0, 0, rect.size.width, rect.size.height};
  {
    // A drawing is shared by every thread that draws the symbol; render one at a time.
    static std::mutex renderMutex;
    std::lock_guard lock(renderMutex);
    rsvg_handle_render_document(handle, cairo, &viewport, nullptr);
  }
  cairo_restore(cairo);
}

// --- Bitmaps ---

NSBitmapImageRep::NSBitmapImageRep(long width, long height)
    : width_(width),
      height_(height),
      image_(std::make_unique<::CGImage>(::CGImage{cairo_image_surface_create(
          CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height))})) {
  size_ = {static_cast<double>(width), static_cast<double>(height)};
}

NSBitmapImageRep::~NSBitmapImageRep() {
  // Releases the reference the constructor got from cairo. Copying is deleted, so it is released
  // once; a pointer taken from CGImage() must not outlive this object.
  cairo_surface_destroy(image_->surface);
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithBitmapDataPlanes(
    unsigned char** planes, long pixelsWide, long pixelsHigh, long bitsPerSample,
    long samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName,
    long bytesPerRow, long bitsPerPixel) {
  // Zero for bytesPerRow or bitsPerPixel leaves the value to us; otherwise it must match exactly,
  // so a width of 100 accepts 0 or 400 bytes per row. The 16384 limit keeps the constructor's
  // casts to int in range and the pixels within 1 GiB.
  bool supported = planes == nullptr && bitsPerSample == 8 && samplesPerPixel == 4 && hasAlpha &&
                   !isPlanar && colorSpaceName == NSDeviceRGBColorSpace &&
                   (bytesPerRow == 0 || bytesPerRow == pixelsWide * 4) &&
                   (bitsPerPixel == 0 || bitsPerPixel == 32) && pixelsWide > 0 && pixelsHigh > 0 &&
                   pixelsWide <= 16384 && pixelsHigh <= 16384;
  if (!supported) return nullptr;
  auto rep = std::make_shared<NSBitmapImageRep>(pixelsWide, pixelsHigh);
  // Cairo reports a failed allocation through the surface's status, not through a null pointer.
  if (cairo_surface_status(rep->image_->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  return rep;
}

std::array<std::uint8_t, 4> NSBitmapImageRep::pixelAt(long x, long y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  // Cairo may still hold pending drawing; the flush must come before the memory is read directly.
  cairo_surface_flush(image_->surface);
  const unsigned char* data = cairo_image_surface_get_data(image_->surface);
  int stride = cairo_image_surface_get_stride(image_->surface);
  // ARGB32 is one native-endian 32-bit word with alpha in the top byte, so shifts work on either
  // byte order. Colours stay premultiplied: 0x80400000 gives red 64, green 0, blue 0, alpha 128.
  auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 24)};
}

NSData NSBitmapImageRep::representationUsingType(NSBitmapImageFileType) const {
  NSData data;
  cairo_surface_flush(image_->surface);
  cairo_surface_write_to_png_stream(image_->surface, appendToString, &data.bytes);
  return data;
}

void NSBitmapImageRep::drawInRect(NSRect rect) const {
  auto context = NSGraphicsContext::currentContext();
  if (!context) return;
  cairo_t* cairo = cairoOf(*context);
  cairo_save(cairo);
  cairo_translate(cairo, rect.origin.x, rect.origin.y + rect.size.height);
  // Maps pixels to the rectangle, each axis on its own: 40 by 40 pixels into 20 by 10 points gives
  // 0.5 and -0.25. The scale must be set before the source, because cairo fixes a source's
  // placement by the transform in force when it is set.
  cairo_scale(cairo, rect.size.width / width_, -rect.size.height / height_);
  cairo_set_source_surface(cairo, image_->surface, 0, 0);
  cairo_paint(cairo);
  cairo_restore(cairo);
}

// --- Symbols and images ---

std::shared_ptr<NSImageSymbolConfiguration> NSImageSymbolConfiguration::configurationWithPointSize(
    double pointSize, NSFontWeight weight) {
  return std::make_shared<NSImageSymbolConfiguration>(pointSize, weight);
}

std::shared_ptr<NSImage> NSImage::imageWithSystemSymbolName(
    const std::string& name, const std::optional<std::string>& accessibilityDescription) {
  const SymbolDrawing* drawing = findSymbolDrawing(name);
  if (!drawing) return nullptr;
  // Catalogue sizes are for 100 points, so a drawing 120 wide becomes 15.6 wide at 13 points.
  double scale = kDefaultSymbolPointSize / 100.0;
  auto image = std::make_shared<NSImage>(NSSize{drawing->width * scale, drawing->height * scale});
  image->symbolName_ = name;
  image->description_ = accessibilityDescription;
  image->symbolPointSize_ = kDefaultSymbolPointSize;
  image->symbolWeight_ = NSFontWeightRegular;
  image->template_ = true;
  return image;
}

std::shared_ptr<NSImage> NSImage::imageWithSymbolConfiguration(
    const std::shared_ptr<NSImageSymbolConfiguration>& configuration) const {
  if (!symbolName_ || !configuration) return nullptr;
  const SymbolDrawing* drawing = findSymbolDrawing(*symbolName_);
  if (!drawing) return nullptr;
  // The copy keeps the description and template flag. Its size is worked out afresh from the
  // catalogue, so configuring twice does not compound, and a size given by setSize is not carried
  // over.
  auto image = std::make_shared<NSImage>(*this);
  double scale = configuration->pointSize() / 100.0;
  image->size_ = {drawing->width * scale, drawing->height * scale};
  image->symbolPointSize_ = configuration->pointSize();
  image->symbolWeight_ = configuration->weight();
  return image;
}

void NSImage::drawInRect(NSRect rect) const {
  auto context = NSGraphicsContext::currentContext();
  if (!context) return;
  if (symbolName_) {
    drawSymbolShape(cairoOf(*context), *symbolName_, rect);
    return;
  }
  // The representation with the most pixels serves best.
  const NSImageRep* best = nullptr;
  // Starting below zero lets a representation that is not a bitmap, counted as 0 pixels, still be
  // chosen when there is nothing better. On a tie the earlier one stays.
  long bestPixels = -1;
  for (const auto& rep : reps_) {
    auto* bitmap = dynamic_cast<const NSBitmapImageRep*>(rep.get());
    long pixels = bitmap ? bitmap->pixelsWide() * bitmap->pixelsHigh() : 0;
    if (pixels > bestPixels) {
      best = rep.get();
      bestPixels = pixels;
    }
  }
  if (best) best->drawInRect(rect);
}

/*
 * Ties Cairo contexts to bitmaps and keeps, per thread, the context that drawing calls use. A
 * caller makes a context for a bitmap, saves the state, makes the new context current, draws, and
 * restores to bring the earlier one back. The colour is held by the Cairo context itself, so a
 * fill paints with whatever source was last set there.
 */
#include "platform/appkit/NSGraphicsContext.h"

#include <vector>

#include "platform/appkit/CairoBridge.h"

namespace {

thread_local std::shared_ptr<NSGraphicsContext> current;
thread_local std::vector<std::shared_ptr<NSGraphicsContext>> saved;

cairo_operator_t cairoOperator(NSCompositingOperation operation) {
  switch (operation) {
    case NSCompositingOperationClear:
      return CAIRO_OPERATOR_CLEAR;
    case NSCompositingOperationCopy:
      return CAIRO_OPERATOR_SOURCE;
    case NSCompositingOperationSourceIn:
      return CAIRO_OPERATOR_IN;
    case NSCompositingOperationSourceOut:
      return CAIRO_OPERATOR_OUT;
    case NSCompositingOperationSourceAtop:
      return CAIRO_OPERATOR_ATOP;
    case NSCompositingOperationDestinationOver:
      return CAIRO_OPERATOR_DEST_OVER;
    case NSCompositingOperationSourceOver:
    default:
      return CAIRO_OPERATOR_OVER;
  }
}

}  // namespace

NSGraphicsContext::NSGraphicsContext(std::shared_ptr<NSBitmapImageRep> rep,
                                     std::unique_ptr<::CGContext> port)
    : rep_(std::move(rep)), port_(std::move(port)) {}

// The unique_ptr frees just the struct around the Cairo context, so the reference from
// cairo_create is dropped here.
NSGraphicsContext::~NSGraphicsContext() {
  cairo_destroy(port_->cairo);
}

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::graphicsContextWithBitmapImageRep(
    const std::shared_ptr<NSBitmapImageRep>& rep) {
  if (!rep) return nullptr;
  cairo_t* cairo = cairo_create(surfaceOf(*rep));
  // Points, origin at the bottom left, y up.
  NSSize size = rep->size();
  double sx = size.width > 0 ? rep->pixelsWide() / size.width : 1;
  double sy = size.height > 0 ? rep->pixelsHigh() / size.height : 1;
  // Cairo starts at the top left with y down, so the origin moves to the bottom edge before y is
  // flipped. For a bitmap 200 pixels high and 100 points tall, sy is 2 and y = 30 lands at 200 -
  // 60 = 140 pixels from the top.
  cairo_translate(cairo, 0, static_cast<double>(rep->pixelsHigh()));
  cairo_scale(cairo, sx, -sy);
  return std::make_shared<NSGraphicsContext>(rep,
                                             std::make_unique<::CGContext>(::CGContext{cairo}));
}

std::shared_ptr<NSGraphicsContext> NSGraphicsContext::currentContext() {
  return current;
}

void NSGraphicsContext::setCurrentContext(std::shared_ptr<NSGraphicsContext> context) {
  current = std::move(context);
}

void NSGraphicsContext::saveGraphicsState() {
  // A null context is pushed too, so saves and restores stay paired.
  saved.push_back(current);
  if (current) cairo_save(cairoOf(*current));
}

void NSGraphicsContext::restoreGraphicsState() {
  if (saved.empty()) return;
  current = std::move(saved.back());
  saved.pop_back();
  // The matching cairo_save was made on the context just brought back, so current is replaced
  // before this call.
  if (current) cairo_restore(cairoOf(*current));
}

void NSRectFillUsingOperation(NSRect rect, NSCompositingOperation operation) {
  auto context = NSGraphicsContext::currentContext();
  if (!context) return;
  cairo_t* cairo = cairoOf(*context);
  cairo_save(cairo);
  cairo_set_operator(cairo, cairoOperator(operation));
  cairo_rectangle(cairo, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
  // Clip and paint rather than fill: Cairo's IN and OUT operators also clear what lies outside a
  // filled shape, and the clip confines them to the rectangle.
  cairo_clip(cairo);
  cairo_paint(cairo);
  cairo_restore(cairo);
}

void NSRectFill(NSRect rect) {
  // Copy replaces the pixels, alpha included, so a translucent colour does not blend with what was
  // there.
  NSRectFillUsingOperation(rect, NSCompositingOperationCopy);
}

// What lies behind the drawing types: a graphics context is a Cairo context, a bitmap's image is a
// Cairo image surface. Private to platform/: above it, drawing goes through NSGraphicsContext,
// NSColor, NSImage and NSView's drawRect, as on the platform.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/appkit/Geometry.h"

class NSGraphicsContext;
class NSBitmapImageRep;

struct CGContext {
  cairo_t* cairo;
};
struct CGImage {
  cairo_surface_t* surface;
};

inline cairo_t* cairoOf(const NSGraphicsContext& context);
inline cairo_surface_t* surfaceOf(const NSBitmapImageRep& bitmap);

// Draws a named symbol's shape into a rectangle of a Cairo context whose y axis points up.
void drawSymbolShape(cairo_t* cairo, const std::string& symbolName, NSRect rect);

#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSImage.h"

inline cairo_t* cairoOf(const NSGraphicsContext& context) {
  return context.CGContext()->cairo;
}
inline cairo_surface_t* surfaceOf(const NSBitmapImageRep& bitmap) {
  return bitmap.CGImage()->surface;
}

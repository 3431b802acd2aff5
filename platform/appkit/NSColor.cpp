/*
 * Makes colours and hands them to Cairo. Named colours are built once, on first use, and shared by
 * all callers, while colorWithRed makes a new object each time. Setting a colour replaces the
 * source of the thread's current context, which later fills paint with; without a current context
 * it does nothing.
 */
#include "platform/appkit/NSColor.h"

#include "platform/appkit/CairoBridge.h"

#include "platform/appkit/NSGraphicsContext.h"

std::shared_ptr<NSColor> NSColor::colorWithRed(double r, double g, double b, double a) {
  return std::make_shared<NSColor>("", r, g, b, a);
}

// The name argument becomes both the method and, through #name, the string that colorName returns.
#define TROVIK_NAMED_COLOR(name, r, g, b, a)                                \
  std::shared_ptr<NSColor> NSColor::name() {                                \
    static const auto color = std::make_shared<NSColor>(#name, r, g, b, a); \
    return color;                                                           \
  }

TROVIK_NAMED_COLOR(clearColor, 0, 0, 0, 0)
TROVIK_NAMED_COLOR(blackColor, 0, 0, 0, 1)
TROVIK_NAMED_COLOR(whiteColor, 1, 1, 1, 1)
TROVIK_NAMED_COLOR(labelColor, 1, 1, 1, 0.85)
TROVIK_NAMED_COLOR(secondaryLabelColor, 1, 1, 1, 0.55)
TROVIK_NAMED_COLOR(systemGreenColor, 48 / 255.0, 209 / 255.0, 88 / 255.0, 1)
TROVIK_NAMED_COLOR(systemOrangeColor, 255 / 255.0, 159 / 255.0, 10 / 255.0, 1)

#undef TROVIK_NAMED_COLOR

void NSColor::set() const {
  if (auto context = NSGraphicsContext::currentContext()) {
    cairo_set_source_rgba(cairoOf(*context), red_, green_, blue_, alpha_);
  }
}

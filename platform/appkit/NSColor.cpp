/*
 * Builds colours and resolves them to components at the moment of use. A fixed colour carries one
 * set of components, while a dynamic one carries four and chooses by the thread's current drawing
 * appearance, so one shared object can paint differently in two windows. Each named colour is
 * created on its first call and shared from then on; colorWithRed makes a new, unnamed one every
 * time.
 */
#include "platform/appkit/NSColor.h"

#include "platform/appkit/CairoBridge.h"
#include "platform/appkit/NSAppearance.h"
#include "platform/appkit/NSGraphicsContext.h"

std::shared_ptr<NSColor> NSColor::colorWithRed(double r, double g, double b, double a) {
  return std::make_shared<NSColor>("", r, g, b, a);
}

#define TROVIK_NAMED_COLOR(name, r, g, b, a)                                \
  std::shared_ptr<NSColor> NSColor::name() {                                \
    static const auto color = std::make_shared<NSColor>(#name, r, g, b, a); \
    return color;                                                           \
  }

TROVIK_NAMED_COLOR(clearColor, 0, 0, 0, 0)
TROVIK_NAMED_COLOR(blackColor, 0, 0, 0, 1)
TROVIK_NAMED_COLOR(whiteColor, 1, 1, 1, 1)

#undef TROVIK_NAMED_COLOR

#define TROVIK_DYNAMIC_COLOR(name, ...)                                                \
  std::shared_ptr<NSColor> NSColor::name() {                                           \
    static const auto color = std::make_shared<NSColor>(#name, Variants{__VA_ARGS__}); \
    return color;                                                                      \
  }

// Light, dark, light high contrast, dark high contrast.
TROVIK_DYNAMIC_COLOR(labelColor, {0, 0, 0, 0.85}, {1, 1, 1, 0.85}, {0, 0, 0, 1}, {1, 1, 1, 1})
TROVIK_DYNAMIC_COLOR(secondaryLabelColor, {0, 0, 0, 0.5}, {1, 1, 1, 0.55}, {0, 0, 0, 0.8},
                     {1, 1, 1, 0.85})
TROVIK_DYNAMIC_COLOR(systemGreenColor, {52 / 255.0, 199 / 255.0, 89 / 255.0, 1},
                     {48 / 255.0, 209 / 255.0, 88 / 255.0, 1},
                     {36 / 255.0, 138 / 255.0, 61 / 255.0, 1},
                     {48 / 255.0, 219 / 255.0, 91 / 255.0, 1})
TROVIK_DYNAMIC_COLOR(systemOrangeColor, {255 / 255.0, 149 / 255.0, 0 / 255.0, 1},
                     {255 / 255.0, 159 / 255.0, 10 / 255.0, 1},
                     {201 / 255.0, 52 / 255.0, 0 / 255.0, 1},
                     {255 / 255.0, 179 / 255.0, 64 / 255.0, 1})

#undef TROVIK_DYNAMIC_COLOR

const NSColor::Components& NSColor::resolved() const {
  // A fixed colour must return before the index below is applied, since its other three slots are
  // zero and would paint as transparent black.
  if (!dynamic_) return variants_[0];
  auto appearance = NSAppearance::currentDrawingAppearance();
  // The index relies on the order of Variants: dark adds 1 and high contrast adds 2, so dark high
  // contrast reads slot 3.
  return variants_[(appearance->isDark() ? 1 : 0) + (appearance->isHighContrast() ? 2 : 0)];
}

// Does nothing when no graphics context is current. Cairo receives plain numbers, so a later
// change of appearance shows only after another call.
void NSColor::set() const {
  if (auto context = NSGraphicsContext::currentContext()) {
    const Components& c = resolved();
    cairo_set_source_rgba(cairoOf(*context), c.red, c.green, c.blue, c.alpha);
  }
}

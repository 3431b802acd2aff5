// Colours. The named system colours are dynamic: each has a value for the light and the dark
// appearance and for their high-contrast variants, and resolves against the current drawing
// appearance (NSAppearance.h) when it is read or set; dark aqua, the panel's own look, is the one
// outside any window's drawing.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class NSColor : public NSObject {
 public:
  struct Components {
    double red, green, blue, alpha;
  };
  // The variants of a dynamic colour, in this order.
  struct Variants {
    Components light, dark, lightHighContrast, darkHighContrast;
  };

  NSColor(std::string name, double red, double green, double blue, double alpha)
      : name_(std::move(name)), variants_{{{red, green, blue, alpha}}}, dynamic_(false) {}
  NSColor(std::string name, const Variants& variants)
      : name_(std::move(name)),
        variants_{variants.light, variants.dark, variants.lightHighContrast,
                  variants.darkHighContrast},
        dynamic_(true) {}

  static std::shared_ptr<NSColor> colorWithRed(double r, double g, double b, double a);
  static std::shared_ptr<NSColor> clearColor();
  static std::shared_ptr<NSColor> blackColor();
  static std::shared_ptr<NSColor> whiteColor();
  static std::shared_ptr<NSColor> labelColor();
  static std::shared_ptr<NSColor> secondaryLabelColor();
  static std::shared_ptr<NSColor> systemGreenColor();
  static std::shared_ptr<NSColor> systemOrangeColor();

  // The colour's catalogue name ("systemGreenColor"), or empty for a colour made from components.
  const std::string& colorName() const { return name_; }
  // Resolved against the current drawing appearance.
  double redComponent() const { return resolved().red; }
  double greenComponent() const { return resolved().green; }
  double blueComponent() const { return resolved().blue; }
  double alphaComponent() const { return resolved().alpha; }

  // Makes this the fill and stroke colour of the current graphics context.
  void set() const;

 private:
  const Components& resolved() const;

  std::string name_;
  std::array<Components, 4> variants_;  // as Variants; only the first for a fixed colour
  bool dynamic_;
};

// Colours, including the named system colours the panel uses, in their dark-appearance values.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class NSColor : public NSObject {
 public:
  NSColor(std::string name, double red, double green, double blue, double alpha)
      : name_(std::move(name)), red_(red), green_(green), blue_(blue), alpha_(alpha) {}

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
  double redComponent() const { return red_; }
  double greenComponent() const { return green_; }
  double blueComponent() const { return blue_; }
  double alphaComponent() const { return alpha_; }

  // Makes this the fill and stroke colour of the current graphics context.
  void set() const;

 private:
  std::string name_;
  double red_, green_, blue_, alpha_;
};

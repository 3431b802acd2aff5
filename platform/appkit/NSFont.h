// System fonts by size and weight. Text is measured and drawn with Pango.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

using NSFontWeight = double;
inline constexpr NSFontWeight NSFontWeightRegular = 0.0;
inline constexpr NSFontWeight NSFontWeightMedium = 0.23;
inline constexpr NSFontWeight NSFontWeightSemibold = 0.3;
inline constexpr NSFontWeight NSFontWeightBold = 0.4;

class NSFont : public NSObject {
 public:
  NSFont(double pointSize, NSFontWeight weight) : pointSize_(pointSize), weight_(weight) {}

  static std::shared_ptr<NSFont> systemFontOfSize(double size);
  static std::shared_ptr<NSFont> systemFontOfSize(double size, NSFontWeight weight);
  static double systemFontSize() { return 13.0; }

  double pointSize() const { return pointSize_; }
  NSFontWeight weight() const { return weight_; }
  // The weight on Pango's scale (400 regular, 600 semibold), for the system sans-serif face.
  int pangoWeight() const;

 private:
  double pointSize_;
  NSFontWeight weight_;
};

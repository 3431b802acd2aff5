/*
 * Makes a new font object per call and maps weights to Pango's scale by thresholds, so a weight
 * between two steps takes the lower one: 0.35 gives 600.
 */
#include "platform/appkit/NSFont.h"

std::shared_ptr<NSFont> NSFont::systemFontOfSize(double size) {
  return std::make_shared<NSFont>(size, NSFontWeightRegular);
}

std::shared_ptr<NSFont> NSFont::systemFontOfSize(double size, NSFontWeight weight) {
  return std::make_shared<NSFont>(size, weight);
}

int NSFont::pangoWeight() const {
  if (weight_ >= NSFontWeightBold) return 700;
  if (weight_ >= NSFontWeightSemibold) return 600;
  if (weight_ >= NSFontWeightMedium) return 500;
  return 400;
}

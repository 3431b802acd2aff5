// Appearances: light or dark, with or without the high-contrast variant. Dynamic colours (the
// named system colours) resolve against the current drawing appearance, which a window makes its
// own effective appearance while it draws.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

using NSAppearanceName = std::string;
inline const NSAppearanceName NSAppearanceNameAqua = "NSAppearanceNameAqua";
inline const NSAppearanceName NSAppearanceNameDarkAqua = "NSAppearanceNameDarkAqua";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastAqua =
    "NSAppearanceNameAccessibilityHighContrastAqua";
inline const NSAppearanceName NSAppearanceNameAccessibilityHighContrastDarkAqua =
    "NSAppearanceNameAccessibilityHighContrastDarkAqua";

class NSAppearance : public NSObject {
 public:
  explicit NSAppearance(NSAppearanceName name) : name_(std::move(name)) {}

  // One of the four names above; null for any other.
  static std::shared_ptr<NSAppearance> appearanceNamed(const NSAppearanceName& name);
  // The one for these preferences.
  static std::shared_ptr<NSAppearance> forPreferences(bool dark, bool highContrast);

  const NSAppearanceName& name() const { return name_; }
  // The first of the names that this appearance is, counting a high-contrast variant as its
  // plain one when only that is offered; empty when none fits.
  NSAppearanceName bestMatchFromAppearancesWithNames(
      const std::vector<NSAppearanceName>& names) const;
  bool isDark() const;
  bool isHighContrast() const;

  // What dynamic colours resolve against on this thread now: the appearance of the window being
  // drawn, or dark aqua outside any (the panel's own look).
  static std::shared_ptr<NSAppearance> currentDrawingAppearance();
  // Runs the block with this appearance current on this thread.
  void performAsCurrentDrawingAppearance(const std::function<void()>& block);

 private:
  NSAppearanceName name_;
};

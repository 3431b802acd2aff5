/*
 * Keeps one shared instance for each known appearance name and a per-thread stack of the
 * appearances being drawn with. performAsCurrentDrawingAppearance pushes onto the stack for the
 * length of a block, currentDrawingAppearance reads its top, and dynamic colours choose their
 * variant from that. Because the stack is thread_local, a block running on one thread leaves the
 * colours resolved on another unchanged.
 */
#include "platform/appkit/NSAppearance.h"

#include <algorithm>

namespace {
thread_local std::vector<std::shared_ptr<NSAppearance>> drawing;
}  // namespace

std::shared_ptr<NSAppearance> NSAppearance::appearanceNamed(const NSAppearanceName& name) {
  static const std::vector<std::shared_ptr<NSAppearance>> all = {
      std::make_shared<NSAppearance>(NSAppearanceNameAqua),
      std::make_shared<NSAppearance>(NSAppearanceNameDarkAqua),
      std::make_shared<NSAppearance>(NSAppearanceNameAccessibilityHighContrastAqua),
      std::make_shared<NSAppearance>(NSAppearanceNameAccessibilityHighContrastDarkAqua),
  };
  auto found = std::find_if(all.begin(), all.end(), [&](auto& a) { return a->name() == name; });
  return found == all.end() ? nullptr : *found;
}

std::shared_ptr<NSAppearance> NSAppearance::forPreferences(bool dark, bool highContrast) {
  if (highContrast) {
    return appearanceNamed(dark ? NSAppearanceNameAccessibilityHighContrastDarkAqua
                                : NSAppearanceNameAccessibilityHighContrastAqua);
  }
  return appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua);
}

bool NSAppearance::isDark() const {
  return name_ == NSAppearanceNameDarkAqua ||
         name_ == NSAppearanceNameAccessibilityHighContrastDarkAqua;
}

bool NSAppearance::isHighContrast() const {
  return name_ == NSAppearanceNameAccessibilityHighContrastAqua ||
         name_ == NSAppearanceNameAccessibilityHighContrastDarkAqua;
}

NSAppearanceName NSAppearance::bestMatchFromAppearancesWithNames(
    const std::vector<NSAppearanceName>& names) const {
  if (std::find(names.begin(), names.end(), name_) != names.end()) return name_;
  // Reached only when the exact name is not offered: high-contrast dark aqua given the two plain
  // names yields dark aqua, while plain aqua offered only dark aqua yields the empty name.
  const NSAppearanceName& plain = isDark() ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua;
  if (std::find(names.begin(), names.end(), plain) != names.end()) return plain;
  return {};
}

std::shared_ptr<NSAppearance> NSAppearance::currentDrawingAppearance() {
  if (!drawing.empty()) return drawing.back();
  return appearanceNamed(NSAppearanceNameDarkAqua);
}

void NSAppearance::performAsCurrentDrawingAppearance(const std::function<void()>& block) {
  drawing.push_back(appearanceNamed(name_));
  // The destructor pops even when the block throws, and after a nested call the outer appearance
  // is current again.
  struct Pop {
    ~Pop() { drawing.pop_back(); }
  } pop;
  if (block) block();
}

// The views the confirmation panel is made of: the translucent material, an image view, text
// labels and stack views.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/NSColor.h"
#include "platform/appkit/NSFont.h"
#include "platform/appkit/NSImage.h"
#include "platform/appkit/NSView.h"

enum NSVisualEffectMaterial : long { NSVisualEffectMaterialHUDWindow = 13 };
enum NSVisualEffectState : long {
  NSVisualEffectStateFollowsWindowActiveState = 0,
  NSVisualEffectStateActive = 1,
  NSVisualEffectStateInactive = 2,
};
enum NSVisualEffectBlendingMode : long {
  NSVisualEffectBlendingModeBehindWindow = 0,
  NSVisualEffectBlendingModeWithinWindow = 1,
};

// Drawn as the dark translucent HUD material, within its layer's rounded corners.
class NSVisualEffectView : public NSView {
 public:
  using NSView::NSView;
  NSVisualEffectMaterial material() const { return material_; }
  void setMaterial(NSVisualEffectMaterial value) { material_ = value; }
  NSVisualEffectState state() const { return state_; }
  void setState(NSVisualEffectState value) { state_ = value; }
  NSVisualEffectBlendingMode blendingMode() const { return blendingMode_; }
  void setBlendingMode(NSVisualEffectBlendingMode value) { blendingMode_ = value; }

 protected:
  void drawRect(NSRect dirtyRect) const override;

 private:
  NSVisualEffectMaterial material_ = NSVisualEffectMaterialHUDWindow;
  NSVisualEffectState state_ = NSVisualEffectStateFollowsWindowActiveState;
  NSVisualEffectBlendingMode blendingMode_ = NSVisualEffectBlendingModeBehindWindow;
};

// Shows an image at its own size; a template image is drawn in the content tint colour.
class NSImageView : public NSView {
 public:
  std::shared_ptr<NSImage> image() const { return image_; }
  void setImage(std::shared_ptr<NSImage> image) { image_ = std::move(image); }
  std::shared_ptr<NSColor> contentTintColor() const { return tint_; }
  void setContentTintColor(std::shared_ptr<NSColor> color) { tint_ = std::move(color); }
  NSSize intrinsicContentSize() const override;
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityImageRole; }

 protected:
  void drawRect(NSRect dirtyRect) const override;

 private:
  std::shared_ptr<NSImage> image_;
  std::shared_ptr<NSColor> tint_;
};

enum NSLineBreakMode : unsigned long {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByCharWrapping = 1,
  NSLineBreakByClipping = 2,
  NSLineBreakByTruncatingHead = 3,
  NSLineBreakByTruncatingTail = 4,
  NSLineBreakByTruncatingMiddle = 5,
};

// A one-line, non-editable text label, measured and drawn with Pango.
class NSTextField : public NSView {
 public:
  static std::shared_ptr<NSTextField> labelWithString(std::string text);

  const std::string& stringValue() const { return text_; }
  void setStringValue(std::string text) {
    text_ = std::move(text);
    measured_.reset();
  }
  std::shared_ptr<NSFont> font() const { return font_; }
  void setFont(std::shared_ptr<NSFont> font) {
    font_ = std::move(font);
    measured_.reset();
  }
  std::shared_ptr<NSColor> textColor() const { return color_; }
  void setTextColor(std::shared_ptr<NSColor> color) { color_ = std::move(color); }
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    measured_.reset();  // what of a long text is measured depends on the mode
  }

  NSSize intrinsicContentSize() const override;
  // A label is static text, and its value is its whole text, shortened or not.
  NSAccessibilityRole accessibilityRole() const override { return NSAccessibilityStaticTextRole; }
  std::string accessibilityValue() const override { return text_; }
  // Whether the text is wider than the label's frame, so that it shows shortened.
  bool isTruncated() const;

 protected:
  void drawRect(NSRect dirtyRect) const override;

 private:
  std::string text_;
  std::shared_ptr<NSFont> font_ = NSFont::systemFontOfSize(NSFont::systemFontSize());
  std::shared_ptr<NSColor> color_ = NSColor::labelColor();
  NSLineBreakMode lineBreakMode_ = NSLineBreakByClipping;
  // The text's size, measured once per text and font: a layout pass asks for it several times.
  mutable std::optional<NSSize> measured_;
};

enum NSUserInterfaceLayoutOrientation : long {
  NSUserInterfaceLayoutOrientationHorizontal = 0,
  NSUserInterfaceLayoutOrientationVertical = 1,
};

// Lines up its arranged subviews in a row or a column, each at its fitting size, separated by
// the spacing. A row too narrow for its content takes the shortfall from the arranged subview
// least resistant to compression.
class NSStackView : public NSView {
 public:
  static std::shared_ptr<NSStackView> stackViewWithViews(
      const std::vector<std::shared_ptr<NSView>>& views);

  const std::vector<std::shared_ptr<NSView>>& arrangedSubviews() const { return arranged_; }
  void addArrangedSubview(std::shared_ptr<NSView> view);
  NSUserInterfaceLayoutOrientation orientation() const { return orientation_; }
  void setOrientation(NSUserInterfaceLayoutOrientation value) { orientation_ = value; }
  NSLayoutAttribute alignment() const { return alignment_; }
  void setAlignment(NSLayoutAttribute value) { alignment_ = value; }
  double spacing() const { return spacing_; }
  void setSpacing(double value) { spacing_ = value; }

  NSSize intrinsicContentSize() const override;

 protected:
  void layout() override;

 private:
  std::vector<std::shared_ptr<NSView>> arranged_;
  NSUserInterfaceLayoutOrientation orientation_ = NSUserInterfaceLayoutOrientationHorizontal;
  NSLayoutAttribute alignment_ = NSLayoutAttributeCenterY;
  double spacing_ = 8.0;
};

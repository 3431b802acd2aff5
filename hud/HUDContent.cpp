/*
 * Walks a panel's view tree in the order in which HUD::buildPanel nests it, then reads the shown
 * values from the views found. A required view of another type, or an unexpected count, ends the
 * walk with nothing.
 */
#include "hud/HUDContent.h"

#include "platform/appkit/AppKit.h"

std::optional<HUDViews> readHUDViews(const NSWindow& panel) {
  HUDViews views;
  views.effect = std::dynamic_pointer_cast<NSVisualEffectView>(panel.contentView());
  // The count is checked before the index below is used; a second subview also marks the window as
  // foreign.
  if (!views.effect || views.effect->subviews().size() != 1) return std::nullopt;
  views.row = std::dynamic_pointer_cast<NSStackView>(views.effect->subviews()[0]);
  if (!views.row || views.row->arrangedSubviews().size() != 2) return std::nullopt;
  views.symbol = std::dynamic_pointer_cast<NSImageView>(views.row->arrangedSubviews()[0]);
  views.column = std::dynamic_pointer_cast<NSStackView>(views.row->arrangedSubviews()[1]);
  if (!views.symbol || !views.column || views.column->arrangedSubviews().empty()) {
    return std::nullopt;
  }
  const auto& lines = views.column->arrangedSubviews();
  views.title = std::dynamic_pointer_cast<NSTextField>(lines[0]);
  if (!views.title) return std::nullopt;
  // A second line that is not a text field leaves the detail null and does not reject the panel.
  if (lines.size() > 1) views.detail = std::dynamic_pointer_cast<NSTextField>(lines[1]);
  return views;
}

std::optional<HUDContent> readHUDContent(const NSWindow& panel) {
  std::optional<HUDViews> views = readHUDViews(panel);
  if (!views) return std::nullopt;
  HUDContent content;
  auto image = views->symbol->image();
  // An image without a symbol name also leaves the field empty.
  if (image && image->symbolName()) content.symbol = *image->symbolName();
  if (auto tint = views->symbol->contentTintColor()) content.tint = tint->colorName();
  content.title = views->title->stringValue();
  if (views->detail) content.detail = views->detail->stringValue();
  return content;
}

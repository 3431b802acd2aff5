#include "hud/HUDContent.h"

#include "platform/appkit/AppKit.h"

std::optional<HUDContent> readHUDContent(const NSWindow& panel) {
  auto effect = std::dynamic_pointer_cast<NSVisualEffectView>(panel.contentView());
  if (!effect || effect->subviews().size() != 1) return std::nullopt;
  auto row = std::dynamic_pointer_cast<NSStackView>(effect->subviews()[0]);
  if (!row || row->arrangedSubviews().size() != 2) return std::nullopt;
  auto symbol = std::dynamic_pointer_cast<NSImageView>(row->arrangedSubviews()[0]);
  auto column = std::dynamic_pointer_cast<NSStackView>(row->arrangedSubviews()[1]);
  if (!symbol || !column || column->arrangedSubviews().empty()) return std::nullopt;
  auto title = std::dynamic_pointer_cast<NSTextField>(column->arrangedSubviews()[0]);
  if (!title) return std::nullopt;
  HUDContent content;
  if (symbol->image() && symbol->image()->symbolName())
    content.symbol = *symbol->image()->symbolName();
  if (symbol->contentTintColor()) content.tint = symbol->contentTintColor()->colorName();
  content.title = title->stringValue();
  if (column->arrangedSubviews().size() > 1) {
    auto detail = std::dynamic_pointer_cast<NSTextField>(column->arrangedSubviews()[1]);
    if (detail) content.detail = detail->stringValue();
  }
  return content;
}

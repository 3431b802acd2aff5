// Reads back what a HUD panel shows, from its views: for the host's report and for tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

class NSWindow;
class NSVisualEffectView;
class NSStackView;
class NSImageView;
class NSTextField;

// The views of a panel built by HUD::show.
struct HUDViews {
  std::shared_ptr<NSVisualEffectView> effect;
  std::shared_ptr<NSStackView> row;
  std::shared_ptr<NSImageView> symbol;
  std::shared_ptr<NSStackView> column;
  std::shared_ptr<NSTextField> title;
  std::shared_ptr<NSTextField> detail;  // null when the panel has no detail line
};

struct HUDContent {
  std::string symbol;  // the symbol's name, empty when the symbol view has no image
  std::string tint;    // the tint colour's name, such as "systemGreenColor"
  std::string title;
  std::optional<std::string> detail;
};

// The views, or the content, of a panel built by HUD::show; nothing for any other window.
std::optional<HUDViews> readHUDViews(const NSWindow& panel);
std::optional<HUDContent> readHUDContent(const NSWindow& panel);

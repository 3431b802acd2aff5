// Reads back what a HUD panel shows, from its views: for the host's report and for tests.
#pragma once

#include <optional>
#include <string>

class NSWindow;

struct HUDContent {
  std::string symbol;  // the symbol's name, empty when the symbol view has no image
  std::string tint;    // the tint colour's name, such as "systemGreenColor"
  std::string title;
  std::optional<std::string> detail;
};

// The content of a panel built by HUD::show, or nothing for any other window.
std::optional<HUDContent> readHUDContent(const NSWindow& panel);

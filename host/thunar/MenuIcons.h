// Menu icons for Thunar: an NSImage (a symbol) drawn once into a small PNG in the user's cache
// folder, whose path Thunar takes as the item's icon.
#pragma once

#include <string>

class NSImage;

// The PNG's path, or "" when it cannot be made.
std::string menuIconFile(const NSImage& image);

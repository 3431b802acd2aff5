// The one renderer of a window's look, shared by the PNGs of the memory backend and the real
// windows of the desktop backend. Private to platform/.
#pragma once

#include <memory>

class NSWindow;
class NSBitmapImageRep;

// The window's content area as it looks fully shown: its background and content view, drawn
// through a graphics context into a bitmap of `scale` pixels per point (row 0 at the top).
// Main thread only.
std::shared_ptr<NSBitmapImageRep> renderWindowContent(const NSWindow& window, double scale);

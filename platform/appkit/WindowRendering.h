// The one renderer of a window's look, shared by the PNGs of the memory backend and the real
// windows of the desktop backend. Private to platform/.
#pragma once

typedef struct _cairo cairo_t;
class NSWindow;

// Paints the window's background and content view into `cairo`, which is set up in the window's
// content coordinates (points, origin at the bottom left, y up). Main thread only.
void drawWindowContent(const NSWindow& window, cairo_t* cairo);

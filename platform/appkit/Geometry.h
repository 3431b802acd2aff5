// Points, sizes and rectangles in the platform's coordinates: points, origin at the bottom left,
// y growing upwards.
#pragma once

struct NSPoint {
  double x = 0, y = 0;
  friend bool operator==(const NSPoint&, const NSPoint&) = default;
};
struct NSSize {
  double width = 0, height = 0;
  friend bool operator==(const NSSize&, const NSSize&) = default;
};
struct NSRect {
  NSPoint origin;
  NSSize size;
  friend bool operator==(const NSRect&, const NSRect&) = default;
};
using CGPoint = NSPoint;
using CGSize = NSSize;
using CGRect = NSRect;

inline NSPoint NSMakePoint(double x, double y) {
  return {x, y};
}
inline NSSize NSMakeSize(double w, double h) {
  return {w, h};
}
inline NSRect NSMakeRect(double x, double y, double w, double h) {
  return {{x, y}, {w, h}};
}

inline double CGRectGetMinX(const CGRect& r) {
  return r.origin.x;
}
inline double CGRectGetMaxX(const CGRect& r) {
  return r.origin.x + r.size.width;
}
inline double CGRectGetMinY(const CGRect& r) {
  return r.origin.y;
}
inline double CGRectGetMaxY(const CGRect& r) {
  return r.origin.y + r.size.height;
}
inline double CGRectGetMidX(const CGRect& r) {
  return r.origin.x + r.size.width / 2;
}
inline double CGRectGetMidY(const CGRect& r) {
  return r.origin.y + r.size.height / 2;
}

// Whether the pointer's hot spot is in the rectangle. In unflipped coordinates the left and top
// edges belong to the rectangle and the right and bottom edges do not, as a pixel row would.
inline bool NSMouseInRect(NSPoint p, NSRect r, bool flipped) {
  bool inX = p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r);
  bool inY = flipped ? (p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r))
                     : (p.y > CGRectGetMinY(r) && p.y <= CGRectGetMaxY(r));
  return inX && inY;
}

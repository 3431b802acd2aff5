// Drawing destinations. Each thread has its own current context and its own stack of saved
// graphics states. Drawing is in points with the origin at the bottom left.
#pragma once

#include <memory>

#include "platform/appkit/Geometry.h"
#include "platform/foundation/NSObject.h"

class NSBitmapImageRep;
struct CGContext;
typedef CGContext* CGContextRef;

enum NSCompositingOperation : unsigned long {
  NSCompositingOperationClear = 0,
  NSCompositingOperationCopy = 1,
  NSCompositingOperationSourceOver = 2,
  NSCompositingOperationSourceIn = 3,
  NSCompositingOperationSourceOut = 4,
  NSCompositingOperationSourceAtop = 5,
  NSCompositingOperationDestinationOver = 6,
};

class NSGraphicsContext : public NSObject {
 public:
  // A context that draws into the representation's pixels, scaled so that its size in points
  // covers all of them.
  static std::shared_ptr<NSGraphicsContext> graphicsContextWithBitmapImageRep(
      const std::shared_ptr<NSBitmapImageRep>& rep);

  static std::shared_ptr<NSGraphicsContext> currentContext();
  static void setCurrentContext(std::shared_ptr<NSGraphicsContext> context);
  // Saves the current context and its state; restore brings both back.
  static void saveGraphicsState();
  static void restoreGraphicsState();

  // The context that the drawing goes to.
  CGContextRef CGContext() const { return port_.get(); }

  NSGraphicsContext(std::shared_ptr<NSBitmapImageRep> rep, std::unique_ptr<::CGContext> port);
  ~NSGraphicsContext() override;
  NSGraphicsContext(const NSGraphicsContext&) = delete;
  NSGraphicsContext& operator=(const NSGraphicsContext&) = delete;

 private:
  std::shared_ptr<NSBitmapImageRep> rep_;
  std::unique_ptr<::CGContext> port_;
};

// Fills the rectangle with the current colour, composited with the operation.
void NSRectFillUsingOperation(NSRect rect, NSCompositingOperation operation);
void NSRectFill(NSRect rect);

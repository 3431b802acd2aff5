// Images: representations (bitmaps with real pixels) and system symbol images, which come from
// our own catalogue of vector drawings rendered with librsvg.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/Geometry.h"
#include "platform/appkit/NSFont.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/PlistValue.h"

struct CGImage;
typedef CGImage* CGImageRef;

inline constexpr const char* NSDeviceRGBColorSpace = "NSDeviceRGBColorSpace";

class NSImageRep : public NSObject {
 public:
  NSSize size() const { return size_; }
  void setSize(NSSize size) { size_ = size; }
  // Draws the whole representation scaled into the rectangle of the current context.
  virtual void drawInRect(NSRect rect) const = 0;

 protected:
  NSSize size_;
};

enum NSBitmapImageFileType : unsigned long { NSBitmapImageFileTypePNG = 4 };

// A bitmap of 8-bit RGBA pixels with alpha, not planar, premultiplied, in the device RGB space.
class NSBitmapImageRep : public NSImageRep {
 public:
  // The platform's designated initialiser. Only the format above is supported, with storage the
  // representation allocates itself (no planes given); anything else gives no representation. A
  // new representation is fully transparent, and its size in points starts as its pixel count.
  static std::shared_ptr<NSBitmapImageRep> initWithBitmapDataPlanes(
      unsigned char** planes, long pixelsWide, long pixelsHigh, long bitsPerSample,
      long samplesPerPixel, bool hasAlpha, bool isPlanar, const std::string& colorSpaceName,
      long bytesPerRow, long bitsPerPixel);

  long pixelsWide() const { return width_; }
  long pixelsHigh() const { return height_; }
  long bitsPerSample() const { return 8; }
  long samplesPerPixel() const { return 4; }
  bool hasAlpha() const { return true; }
  bool isPlanar() const { return false; }
  long bitsPerPixel() const { return 32; }
  long bytesPerRow() const { return width_ * 4; }
  std::string colorSpaceName() const { return NSDeviceRGBColorSpace; }

  // The samples of one pixel, red, green, blue and alpha; row 0 is the top row.
  std::array<std::uint8_t, 4> pixelAt(long x, long y) const;
  // The bitmap encoded as a file of the given type (PNG).
  NSData representationUsingType(NSBitmapImageFileType type) const;

  void drawInRect(NSRect rect) const override;
  // The pixels as an image.
  CGImageRef CGImage() const { return image_.get(); }

  NSBitmapImageRep(long width, long height);
  ~NSBitmapImageRep() override;
  NSBitmapImageRep(const NSBitmapImageRep&) = delete;
  NSBitmapImageRep& operator=(const NSBitmapImageRep&) = delete;

 private:
  long width_, height_;
  std::unique_ptr<::CGImage> image_;
};

class NSImageSymbolConfiguration : public NSObject {
 public:
  static std::shared_ptr<NSImageSymbolConfiguration> configurationWithPointSize(
      double pointSize, NSFontWeight weight);
  double pointSize() const { return pointSize_; }
  NSFontWeight weight() const { return weight_; }

  NSImageSymbolConfiguration(double pointSize, NSFontWeight weight)
      : pointSize_(pointSize), weight_(weight) {}

 private:
  double pointSize_;
  NSFontWeight weight_;
};

class NSImage : public NSObject {
 public:
  // An empty image of the size, with no representations.
  explicit NSImage(NSSize size) : size_(size) {}

  // The system symbol of that name at the default point size, or nothing when there is none.
  static std::shared_ptr<NSImage> imageWithSystemSymbolName(
      const std::string& name, const std::optional<std::string>& accessibilityDescription);
  // A copy of this symbol image sized for the configuration; nothing for an image that is not a
  // symbol.
  std::shared_ptr<NSImage> imageWithSymbolConfiguration(
      const std::shared_ptr<NSImageSymbolConfiguration>& configuration) const;

  NSSize size() const { return size_; }
  void setSize(NSSize size) { size_ = size; }
  bool isTemplate() const { return template_; }
  void setTemplate(bool value) { template_ = value; }
  const std::vector<std::shared_ptr<NSImageRep>>& representations() const { return reps_; }
  void addRepresentation(std::shared_ptr<NSImageRep> rep) { reps_.push_back(std::move(rep)); }

  const std::optional<std::string>& symbolName() const { return symbolName_; }
  const std::optional<std::string>& accessibilityDescription() const { return description_; }
  std::optional<double> symbolPointSize() const { return symbolPointSize_; }

  // Draws the image into the rectangle of the current context, over what is there.
  void drawInRect(NSRect rect) const;

 private:
  NSSize size_;
  bool template_ = false;
  std::vector<std::shared_ptr<NSImageRep>> reps_;
  std::optional<std::string> symbolName_;
  std::optional<std::string> description_;
  std::optional<double> symbolPointSize_;
  std::optional<NSFontWeight> symbolWeight_;
};

// The toolbar item: its name, its tooltip, and its template image drawn at 1x, 2x and 3x.
#include "extension/FinderSync.h"
#include "platform/appkit/AppKit.h"
#include "text/Localized.h"

namespace {
constexpr double kImagePoints = 18;
constexpr double kSymbolPointSize = 14;
constexpr int kScales[] = {1, 2, 3};
}  // namespace

std::string FinderSync::toolbarItemName() const {
  return "Trovik";
}

std::string FinderSync::toolbarItemToolTip() const {
  return T("toolbar.tooltip");
}

std::shared_ptr<NSImage> FinderSync::toolbarItemImage() const {
  return toolbarImage();
}

std::shared_ptr<NSImage> FinderSync::toolbarImage() {
  // The image is built on the first call and shared by the later ones; a static local is
  // initialised once even when the calls come from different threads.
  static const std::shared_ptr<NSImage> image = makeToolbarImage();
  return image;
}

std::shared_ptr<NSImage> FinderSync::makeToolbarImage() {
  auto built = std::make_shared<NSImage>(NSMakeSize(kImagePoints, kImagePoints));
  auto configuration =
      NSImageSymbolConfiguration::configurationWithPointSize(kSymbolPointSize, NSFontWeightRegular);
  auto symbol = NSImage::imageWithSystemSymbolName("doc.on.clipboard", "Trovik");
  // Without the symbol the item still gets a (blank) template image rather than none.
  auto configured = symbol ? symbol->imageWithSymbolConfiguration(configuration) : nullptr;
  if (configured) {
    NSSize size = configured->size();
    for (int scale : kScales) {
      // The three bitmaps are 18, 36 and 54 pixels a side.
      long pixels = static_cast<long>(kImagePoints) * scale;
      auto rep = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, pixels, pixels, 8, 4, true,
                                                            false, NSDeviceRGBColorSpace, 0, 0);
      if (!rep) continue;
      // Each bitmap keeps a size of 18 points whatever its pixel count, which is what makes the
      // 36-pixel one count as 2x and not as a larger picture.
      rep->setSize(NSMakeSize(kImagePoints, kImagePoints));
      NSGraphicsContext::saveGraphicsState();
      NSGraphicsContext::setCurrentContext(
          NSGraphicsContext::graphicsContextWithBitmapImageRep(rep));
      // Centres the symbol in the square: one of 14 by 16 points starts at (2, 1).
      NSRect rect = NSMakeRect((kImagePoints - size.width) * 0.5,
                               (kImagePoints - size.height) * 0.5, size.width, size.height);
      configured->drawInRect(rect);
      NSColor::blackColor()->set();
      // Source-atop colours only where the symbol has already left paint, so the drawing must come
      // first; on a blank bitmap this fill would change nothing.
      NSRectFillUsingOperation(rect, NSCompositingOperationSourceAtop);
      NSGraphicsContext::restoreGraphicsState();
      built->addRepresentation(rep);
    }
  }
  built->setTemplate(true);
  return built;
}

/*
 * Draws a symbol into an off-screen bitmap, writes it as a PNG under the user's cache folder and
 * hands back the path. Results are kept by symbol name while the process runs, failures included,
 * and one lock covers both lookup and drawing.
 */
#include "host/thunar/MenuIcons.h"

#include <glib.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/appkit/NSColor.h"
#include "platform/appkit/NSGraphicsContext.h"
#include "platform/appkit/NSImage.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSURL.h"

std::string menuIconFile(const NSImage& image) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  const std::string name = image.symbolName().value_or("");
  if (name.empty()) return "";
  std::lock_guard lock(mutex);
  if (auto found = made.find(name); found != made.end()) return found->second;
  constexpr long kPixels = 32;  // 16 points at twice the pixels
  auto bitmap = std::make_shared<NSBitmapImageRep>(kPixels, kPixels);
  bitmap->setSize({16, 16});
  auto context = NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap);
  NSGraphicsContext::saveGraphicsState();
  NSGraphicsContext::setCurrentContext(context);
  NSSize size = image.size();
  // Fits the image into 16 by 16 with its proportions kept: 32 by 16 gives a scale of 0.5, a size
  // of 16 by 8 and an origin of (0, 4). The floor of 1 avoids a division by zero.
  double scale = std::min(16 / std::max(size.width, 1.0), 16 / std::max(size.height, 1.0));
  NSSize fit{size.width * scale, size.height * scale};
  image.drawInRect({{(16 - fit.width) / 2, (16 - fit.height) / 2}, fit});
  NSGraphicsContext::restoreGraphicsState();
  context.reset();
  std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / "trovik";
  std::string file = (folder / (name + ".png")).string();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Failure is recorded first and replaced only after a finished write, so a failed name is not
  // tried again.
  made[name] = "";
  if (error) return "";
  try {
    bitmap->representationUsingType(NSBitmapImageFileTypePNG)
        .writeToURL(NSURL::fileURLWithPath(file, false), NSDataWritingAtomic);
    made[name] = file;
  } catch (...) {
    // No icon, then: the item still works.
  }
  return made[name];
}

/*
 * Writes the formatted path list to the pasteboard, then confirms it on the HUD. Each route hands
 * `completion` on exactly once: to the main queue when nothing was written, otherwise to the HUD.
 */
#include "extension/Clipboard.h"

#include "hud/HUD.h"
#include "platform/appkit/NSPasteboard.h"
#include "platform/dispatch/Dispatch.h"
#include "text/Localized.h"

void copyToClipboard(const PathList& paths, CopyStyle style, const std::shared_ptr<HUD>& hud,
                     std::function<void()> completion) {
  // Tested before clearContents(), so an empty list leaves the pasteboard's earlier contents in
  // place.
  if (paths.empty()) {
    DispatchQueue::main().async(std::move(completion));
    return;
  }
  auto pasteboard = NSPasteboard::generalPasteboard();
  pasteboard->clearContents();
  if (!pasteboard->setString(style.format(paths), NSPasteboardTypeString)) {
    DispatchQueue::main().async(std::move(completion));
    return;
  }

  std::size_t n = paths.size();
  std::string title = n == 1 ? T("hud.copied.one") : T("hud.copied.many", n);
  title += style.suffix();
  std::string first(paths.front());
  std::string detail = n == 1 ? std::move(first) : T("hud.andMore", first);
  hud->show("checkmark.circle.fill", title, std::move(detail), 1.1, std::move(completion));
}

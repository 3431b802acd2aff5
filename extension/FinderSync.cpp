/*
 * Turns a menu command into a copy by trying up to three sources in order: the selected items, the
 * targeted folder, then Finder by script. The constructor ties each selector to its command, and
 * the commands meet in run(), which tries the first two sources. finishCopy() then either writes
 * those paths or turns to the script.
 */
#include "extension/FinderSync.h"

#include "extension/Clipboard.h"
#include "hud/HUD.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSClassRegistry.h"
#include "prefs/CopyPreferences.h"
#include "text/PathText.h"

NS_REGISTER_CLASS(FinderSync)

FinderSyncHUDOwner::FinderSyncHUDOwner() : hud(std::make_shared<HUD>()) {}

FinderSync::FinderSync() {
  FIFinderSyncController::defaultController()->setDirectoryURLs(
      {NSURL::fileURLWithPath("/", true)});
  exposeAction("copyPaths:", [this](const id& sender) { copyPaths(sender); });
  for (const CopyStyle::Row& row : CopyStyle::rows()) {
    // The action keeps its own copy of the style, as it runs long after this loop has ended.
    CopyStyle style = row.style;
    exposeAction(row.selector, [this, style](const id& sender) { copyInStyle(style, sender); });
  }
}

void FinderSync::copyPaths(const id&) {
  run(CopyPreferences::defaultStyle());
}
void FinderSync::copyInStyle(CopyStyle style, const id&) {
  run(style);
}

void FinderSync::run(CopyStyle style) {
  auto controller = FIFinderSyncController::defaultController();
  PathList paths;
  NSURLArray selected = controller->selectedItemURLs();
  // A null list and an empty one both fall through to the targeted folder.
  if (selected && !selected->empty()) {
    paths = PathList::ofURLs(std::move(selected));  // each URL's path, through normalise
  } else if (std::optional<NSURL> targeted = controller->targetedURL()) {
    paths.push_back(std::string(normalise(targeted->path())));
  }

  DispatchQueue::main().async(
      [paths = std::move(paths), style, hud = hud] { finishCopy(paths, style, hud); });
}

void FinderSync::finishCopy(const PathList& paths, CopyStyle style,
                            const std::shared_ptr<HUD>& hud) {
  if (!paths.empty()) {
    copyToClipboard(paths, style, hud);
  } else {
    copyFinderSelection(style, hud);
  }
}

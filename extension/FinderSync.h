// The extension's principal class. The host creates one instance; it registers the whole file
// system, offers four copy commands, builds the contextual and toolbar menus, and names and draws
// the toolbar item. Every copy ends in run(), which reads the selection during the host's call and
// finishes on the main queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/findersync/FIFinderSync.h"
#include "platform/foundation/NSURL.h"
#include "text/CopyStyle.h"

class HUD;
class NSAppleScript;

// The instance's confirmation panel lives in a base that is built before FIFinderSync, so that
// the HUD exists before the framework's initialiser runs.
struct FinderSyncHUDOwner {
  const std::shared_ptr<HUD> hud;
  FinderSyncHUDOwner();
};

class FinderSync : private FinderSyncHUDOwner, public FIFinderSync {
 public:
  FinderSync();

  // The copy commands; the sender is ignored and may be absent. copyPaths: copies in the default
  // style, read now; each style's own command (its row's selector) copies in that style.
  void copyPaths(const id& sender);
  void copyPlain(const id& sender) { copyInStyle(CopyStyle::paths, sender); }
  void copyShell(const id& sender) { copyInStyle(CopyStyle::shell, sender); }
  void copyNames(const id& sender) { copyInStyle(CopyStyle::names, sender); }
  void copyInStyle(CopyStyle style, const id& sender);

  // The contextual menu for items and containers; for the toolbar button, an immediate copy in
  // the style the modifier keys pick, then an empty menu; no menu for anything else.
  std::shared_ptr<NSMenu> menuForMenuKind(FIMenuKind kind) override;

  std::string toolbarItemName() const override;
  std::string toolbarItemToolTip() const override;
  std::shared_ptr<NSImage> toolbarItemImage() const override;

  // The Finder script's source: nine lines, Finder's selection or else its insertion location, as
  // POSIX paths.
  static const std::string& finderSelectionScriptSource();

  // Draws a new toolbar image: the symbol in black, centred in 18 points, at 1x, 2x and 3x. The
  // class keeps the first one it makes for the life of the process.
  static std::shared_ptr<NSImage> makeToolbarImage();

 private:
  // What asking Finder by script came to.
  struct FinderAnswer {
    enum Case { selection, denied, failed };
    Case kind;
    std::vector<std::string> paths;  // for selection: Finder's paths in its order, not normalised
  };

  void run(CopyStyle style);
  // The second half of a copy, on the main queue: it holds the paths, the style and the HUD, but
  // not the instance.
  static void finishCopy(const PathList& paths, CopyStyle style, const std::shared_ptr<HUD>& hud);
  static void copyFinderSelection(CopyStyle style, const std::shared_ptr<HUD>& hud);
  static FinderAnswer askFinder();
  static std::shared_ptr<NSMenu> contextualMenu();

  // Class-level members, each built once per process on first use.
  static std::shared_ptr<NSImage> toolbarImage();
  static std::shared_ptr<NSAppleScript> finderSelectionScript();
  static const NSURL& automationSettingsURL();
};

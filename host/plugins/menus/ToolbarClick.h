// The toolbar item's click as a file manager's window can make it from the keyboard: no file
// manager gives an extension a toolbar place, so a chord in its windows stands for the click. The
// request is the toolbar kind (GetMenu, kind 3, which copies at once) with the modifier flags of
// the click the chord stands for, so the extension's own toolbar rules pick the style; the panel
// shows as for any copy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/FilePaths.h"
#include "host/plugins/common/PluginProcess.h"
#include "host/plugins/common/WindowResults.h"

namespace trovik_plugin {

// What a window shows now: its selection (may be null or empty) and its folder's path ("" when it
// stands for no local folder).
struct WindowSelection {
  std::shared_ptr<const DeferredSelection> selection;
  std::string folder;
};

// Clicks the toolbar item for `shown`: its selection, else its folder. `context` carries the
// chord's modifier flags. A selection with an item that stands for no local file is not copied
// (never fewer items than were selected): the user is told why. Returns whether a request went.
inline bool clickToolbar(const WindowSelection& shown, const Context& context) {
  std::vector<std::string> paths;
  std::string target = shown.folder;
  if (shown.selection && !shown.selection->empty()) {
    if (!shown.selection->complete()) {
      notifyDesktop("Trovik", notLocalMessage());
      return false;
    }
    paths = shown.selection->paths();
    target = parentPathOf(shown.selection->firstLocal());
  }
  if (paths.empty() && target.empty()) return false;
  Failure why = Failure::kNone;
  processClient().menu(kToolbarMenu, paths, target, context, &why);
  return why == Failure::kNone;
}

}  // namespace trovik_plugin

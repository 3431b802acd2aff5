// The end of every copy: the path list's text on the general pasteboard, and the confirmation.
#pragma once

#include <functional>
#include <memory>

#include "text/CopyStyle.h"

class HUD;

// Clears the general pasteboard, writes the list's text in the style as plain text, and shows
// "copied" with the item count, the style's suffix and the first path on the HUD for 1.1 seconds.
// The HUD calls `completion` once its panel has gone.
//
// When the pasteboard does not take the text, no confirmation is shown (it would claim a copy
// that did not happen), and `completion` runs once on the main queue all the same. An empty list
// writes and shows nothing either. Main thread only.
void copyToClipboard(
    const PathList& paths, CopyStyle style, const std::shared_ptr<HUD>& hud,
    std::function<void()> completion = [] {});

// Menu icons as files, for toolkits that take an icon's name or path rather than its pixels: each
// PNG is written once under the user's cache ($XDG_CACHE_HOME/trovik/icons/<hash>.png).
#pragma once

#include <string>

namespace trovik_plugin {

// The file holding these PNG bytes, written if it is not there yet; "" when the bytes are not a
// PNG or cannot be written (the item then has no icon). `folder` "" means the user's cache.
std::string iconFile(const std::string& png, const std::string& folder = "");

}  // namespace trovik_plugin

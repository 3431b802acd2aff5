// A file manager's item (a GFile) as the local file it stands for. GIO only.
#pragma once

#include <gio/gio.h>

#include <string>

namespace trovik_plugin {

// The local path of `file`, or "" when it has none (null gives "").
std::string localPathOf(GFile* file);

// The local path of `file`'s folder, or "".
std::string parentPathOf(GFile* file);

}  // namespace trovik_plugin

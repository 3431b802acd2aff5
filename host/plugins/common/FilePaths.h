// A file manager's item (a GFile) as the local file it stands for. GIO only.
//
// An item is its own local file (file://), or it stands for one: a recent, starred, favorite or
// search item for its target (the file manager's activation location, GIO's standard::target-uri),
// a trashed item for the trashed file as it is now, under the trash's files/ folder (its target
// too); a remote item on a gvfs mount with a FUSE path for that path. A place that only shows
// others' files (Recent, Favorites, a search, the computer, the network) has no file of its own,
// except the trash's root, which is the trash's files/ folder.
#pragma once

#include <gio/gio.h>

#include <string>

namespace trovik_plugin {

// The local path of `file`, or "" when it has none (null gives "").
std::string localPathOf(GFile* file);

// The local path of `file`'s folder, or "".
std::string parentPathOf(GFile* file);

// The local file `location` stands for, `target` being what the file manager says it leads to
// (may be null): a new reference, or null when it stands for none. Cheap for a local file (no
// I/O); never asks GIO for more than a path.
GFile* localFileOf(GFile* location, GFile* target);

// The same as a path, or "".
std::string standsForPath(GFile* location, GFile* target);

// The file of `uri` (taken over and freed; null gives null): for a file manager's activation URI.
GFile* fileOfUri(char* uri);

// The file `info`'s standard::target-uri names, or null (`info` may be null).
GFile* targetOfInfo(GFileInfo* info);

// The trash's files/ folder (of the user's home trash).
std::string trashFilesFolder();

}  // namespace trovik_plugin

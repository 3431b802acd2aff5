#include "host/plugins/common/FilePaths.h"

#include <cstring>

namespace trovik_plugin {

namespace {

// The schemes of places that show other files, whose own paths (where GIO gives one at all, as
// Nemo's favorites:/// gives "/") are no file of the item's.
bool virtualPlace(const char* scheme) {
  static const char* const kVirtual[] = {
      "favorites", "recent", "starred",           "trash",         "search",       "computer",
      "network",   "burn",   "x-nautilus-search", "x-nemo-search", "x-caja-search"};
  for (const char* known : kVirtual)
    if (std::strcmp(scheme, known) == 0) return true;
  return false;
}

bool isTrashRoot(GFile* file) {
  char* uri = g_file_get_uri(file);
  bool root = uri && (std::strcmp(uri, "trash:///") == 0 || std::strcmp(uri, "trash:") == 0);
  g_free(uri);
  return root;
}

}  // namespace

std::string localPathOf(GFile* file) {
  char* path = file ? g_file_get_path(file) : nullptr;  // only local files have one
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

std::string parentPathOf(GFile* file) {
  GFile* parent = file ? g_file_get_parent(file) : nullptr;
  std::string out = localPathOf(parent);
  if (parent) g_object_unref(parent);
  return out;
}

GFile* fileOfUri(char* uri) {
  GFile* file = uri && *uri ? g_file_new_for_uri(uri) : nullptr;
  g_free(uri);
  return file;
}

GFile* targetOfInfo(GFileInfo* info) {
  if (!info || !g_file_info_has_attribute(info, G_FILE_ATTRIBUTE_STANDARD_TARGET_URI))
    return nullptr;
  const char* uri = g_file_info_get_attribute_string(info, G_FILE_ATTRIBUTE_STANDARD_TARGET_URI);
  return uri && *uri ? g_file_new_for_uri(uri) : nullptr;
}

std::string trashFilesFolder() {
  gchar* folder = g_build_filename(g_get_user_data_dir(), "Trash", "files", nullptr);
  std::string out = folder;
  g_free(folder);
  return out;
}

GFile* localFileOf(GFile* location, GFile* target) {
  if (!location) return nullptr;
  // A local file is itself (the common case: no allocation).
  if (g_file_has_uri_scheme(location, "file")) return G_FILE(g_object_ref(location));
  // What the item leads to, when that is a local file (or a remote one with a FUSE path).
  if (target && !g_file_equal(target, location)) {
    if (GFile* resolved = localFileOf(target, nullptr)) return resolved;
  }
  char* scheme = g_file_get_uri_scheme(location);
  bool shows = scheme && virtualPlace(scheme);
  g_free(scheme);
  if (shows) {
    if (isTrashRoot(location)) {
      std::string folder = trashFilesFolder();
      return g_file_new_for_path(folder.c_str());
    }
    return nullptr;
  }
  // A remote file: its FUSE path, where its mount has one.
  char* path = g_file_get_path(location);
  GFile* fuse = path ? g_file_new_for_path(path) : nullptr;
  g_free(path);
  return fuse;
}

std::string standsForPath(GFile* location, GFile* target) {
  GFile* file = localFileOf(location, target);
  std::string out = localPathOf(file);
  if (file) g_object_unref(file);
  return out;
}

}  // namespace trovik_plugin

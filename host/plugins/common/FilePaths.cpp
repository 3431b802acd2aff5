#include "host/plugins/common/FilePaths.h"

namespace trovik_plugin {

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

}  // namespace trovik_plugin

#include "host/plugins/common/DeferredSelection.h"

namespace trovik_plugin {

DeferredSelection::~DeferredSelection() {
  for (GFile* file : files_) g_object_unref(file);
}

void DeferredSelection::adopt(GFile* file) {
  if (!file) return;
  try {
    files_.push_back(file);
  } catch (...) {
    g_object_unref(file);
    throw;
  }
}

std::vector<std::string> DeferredSelection::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (GFile* file : files_) {
    char* path = g_file_get_path(file);  // only local files have one
    if (!path) continue;
    std::string kept = path;
    g_free(path);
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace trovik_plugin

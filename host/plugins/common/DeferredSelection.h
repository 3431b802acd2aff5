// A selection kept for an action to come: the file manager's GFile references, taken on its main
// thread when the menu is made (cheap), and made into paths only when an action needs them, on
// any thread (a GFile is immutable and thread-safe). A menu of 100,000 files then costs the file
// manager no path at all, and a copy costs its main thread none either.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace trovik_plugin {

class DeferredSelection {
 public:
  DeferredSelection() = default;
  // Drops the references, from any thread.
  ~DeferredSelection();
  DeferredSelection(const DeferredSelection&) = delete;
  DeferredSelection& operator=(const DeferredSelection&) = delete;

  void reserve(std::size_t count) { files_.reserve(count); }
  // Keeps `file`, taking over the caller's reference.
  void adopt(GFile* file);
  // Whether a file kept has a path in the local file system. Cheap for a file manager's main
  // thread: the checks make a path each, and the first local file ends them.
  bool anyLocal() const { return anyLocal_; }
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }

  // The paths of the files that have one in the local file system, in order (the others are left
  // out). Any thread.
  std::vector<std::string> paths() const;

  // Whether both hold the same files in the same order (the same references, or equal files).
  bool sameFiles(const DeferredSelection& other) const;

 private:
  std::vector<GFile*> files_;
  bool anyLocal_ = false;
};

}  // namespace trovik_plugin

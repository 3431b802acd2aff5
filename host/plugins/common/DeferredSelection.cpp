/*
 * Gathers file references first and makes paths from them later, all or none: a single null given
 * to adopt() makes paths() throw. The last drop of a selection can be moved to a worker thread.
 */
#include "host/plugins/common/DeferredSelection.h"

namespace trovik_plugin {

DeferredSelection::~DeferredSelection() {
  for (GFile* file : files_) g_object_unref(file);
}

void DeferredSelection::adopt(GFile* file) {
  if (!file) {
    ++unresolved_;
    return;
  }
  try {
    files_.push_back(file);
  } catch (...) {
    // The reference is already owned here, so a failed push_back must drop it.
    g_object_unref(file);
    throw;
  }
}

std::vector<std::string> DeferredSelection::paths() const {
  if (!complete()) throw SelectionProblem(notLocalMessage());
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (GFile* file : files_) {
    char* path = g_file_get_path(file);  // each kept file is local
    if (!path) throw SelectionProblem(notLocalMessage());
    std::string kept = path;
    g_free(path);
    out.push_back(std::move(kept));
  }
  return out;
}

const char* notLocalMessage() {
  return "Some of the selected items are no files on this computer: their paths cannot be "
         "copied.";
}

bool DeferredSelection::sameFiles(const DeferredSelection& other) const {
  // Unresolved items are compared by number, not by place.
  if (files_.size() != other.files_.size() || unresolved_ != other.unresolved_) return false;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] != other.files_[i] && !g_file_equal(files_[i], other.files_[i])) return false;
  }
  return true;
}

void releaseElsewhere(std::shared_ptr<const KeptSelection> selection) {
  using Held = std::shared_ptr<const KeptSelection>;
  // The parameter counts as one, so callers must move their pointer in, as Client::release does; a
  // copy makes the count 2 and this returns at once.
  if (!selection || selection.use_count() > 1) return;  // others hold it: only a count goes
  auto* held = new Held(std::move(selection));
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, held, [](gpointer data) { delete static_cast<Held*>(data); });
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    // Dropped here because the task's data may be deleted later on the starting thread; that
    // delete then finds an empty pointer.
    static_cast<Held*>(data)->reset();
    g_task_return_boolean(task, TRUE);
  });
  g_object_unref(task);
}

}  // namespace trovik_plugin

// The GTK file managers' kept selection (KeptSelection.h): their GFile references, taken on the
// main thread when the menu is made (cheap), and made into paths only when an action needs them,
// on any thread (a GFile is immutable and thread-safe). A menu of 100,000 files then costs the file
// manager no path at all, and a copy costs its main thread none either.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "host/plugins/common/FilePaths.h"
#include "host/plugins/common/KeptSelection.h"

namespace trovik_plugin {

class DeferredSelection : public KeptSelection {
 public:
  DeferredSelection() = default;
  // Drops the references, from any thread.
  ~DeferredSelection() override;
  DeferredSelection(const DeferredSelection&) = delete;
  DeferredSelection& operator=(const DeferredSelection&) = delete;

  void reserve(std::size_t count) { files_.reserve(count); }
  // Keeps `file`, the local file an item stands for (FilePaths.h), taking over the caller's
  // reference; null for an item that stands for none.
  void adopt(GFile* file);
  // Whether every item stands for a local file (an empty selection does): a selection with one
  // that does not gets no copy, rather than a copy of fewer items than were selected.
  bool complete() const { return unresolved_ == 0; }
  // Whether a local file is kept, and the first.
  bool anyLocal() const { return !files_.empty(); }
  GFile* firstLocal() const { return files_.empty() ? nullptr : files_.front(); }
  std::size_t size() const { return files_.size() + unresolved_; }
  bool empty() const { return size() == 0; }

  // The paths of the local files, in order. Any thread. Throws SelectionProblem when an item
  // stands for no local file (no partial copy).
  std::vector<std::string> paths() const override;

  // Whether both hold the same files in the same order (the same references, or equal files).
  bool sameFiles(const DeferredSelection& other) const;

 private:
  std::vector<GFile*> files_;
  std::size_t unresolved_ = 0;
};

// The selection of a file manager's list of file infos: a reference to the local file each one
// stands for (FilePaths.h). A file manager's file infos are all of one class, so the file-info
// interface (`Iface`, of type `ifaceType`, whose get_location gives a new reference) is looked up
// once, not for each of 100,000 files as the file manager library's checked casts and getter do;
// `location` (that getter) serves a file of another class. `target` (may be null) gives what an
// item that is no local file leads to (a new reference, or null); it is asked only for those.
template <class Iface, class Info>
std::shared_ptr<DeferredSelection> selectionOfFiles(GList* files, GType ifaceType,
                                                    GFile* (*location)(Info*),
                                                    GFile* (*target)(Info*) = nullptr) {
  auto selection = std::make_shared<DeferredSelection>();
  if (!files) return selection;
  const GType type = G_TYPE_FROM_INSTANCE(files->data);
  auto* iface = static_cast<Iface*>(
      g_type_interface_peek(G_TYPE_INSTANCE_GET_CLASS(files->data, type, GTypeClass), ifaceType));
  for (GList* l = files; l; l = l->next) {
    auto* info = static_cast<Info*>(l->data);
    bool direct = iface && iface->get_location && G_TYPE_FROM_INSTANCE(info) == type;
    GFile* file = direct ? iface->get_location(info) : location(info);
    if (file && !g_file_has_uri_scheme(file, "file")) {
      GFile* leadsTo = target ? target(info) : nullptr;
      GFile* local = localFileOf(file, leadsTo);
      if (leadsTo) g_object_unref(leadsTo);
      g_object_unref(file);
      file = local;
    }
    selection->adopt(file);
  }
  return selection;
}

// Why a selection with an item that stands for no local file is not copied (shown on its items).
const char* notLocalMessage();

// Lets `selection` go; when this is its last reference, on a worker thread: a hundred thousand
// references dropped cost the file manager's thread milliseconds it need not spend.
void releaseElsewhere(std::shared_ptr<const KeptSelection> selection);

}  // namespace trovik_plugin

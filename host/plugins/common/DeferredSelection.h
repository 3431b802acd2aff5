// The GTK file managers' kept selection (KeptSelection.h): their GFile references, taken on the
// main thread when the menu is made (cheap), and made into paths only when an action needs them,
// on any thread (a GFile is immutable and thread-safe). A menu of 100,000 files then costs the file
// manager no path at all, and a copy costs its main thread none either.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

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
  // Keeps `file`, taking over the caller's reference.
  void adopt(GFile* file);
  // Whether a file kept has a path in the local file system, and the first that has one. Cheap
  // for a file manager's main thread: the checks make a path each, and the first local file ends
  // them.
  bool anyLocal() const { return firstLocal_ != nullptr; }
  GFile* firstLocal() const { return firstLocal_; }
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }

  // The paths of the files that have one in the local file system, in order (the others are left
  // out). Any thread; never throws SelectionProblem.
  std::vector<std::string> paths() const override;

  // Whether both hold the same files in the same order (the same references, or equal files).
  bool sameFiles(const DeferredSelection& other) const;

 private:
  std::vector<GFile*> files_;
  GFile* firstLocal_ = nullptr;
};

// The selection of a file manager's list of file infos: a reference to each one's location. A
// file manager's file infos are all of one class, so the file-info interface (`Iface`, of type
// `ifaceType`, whose get_location gives a new reference) is looked up once, not for each of
// 100,000 files as the file manager library's checked casts and getter do; `location` (that
// getter) serves a file of another class.
template <class Iface, class Info>
std::shared_ptr<DeferredSelection> selectionOfFiles(GList* files, GType ifaceType,
                                                    GFile* (*location)(Info*)) {
  auto selection = std::make_shared<DeferredSelection>();
  if (!files) return selection;
  const GType type = G_TYPE_FROM_INSTANCE(files->data);
  auto* iface = static_cast<Iface*>(
      g_type_interface_peek(G_TYPE_INSTANCE_GET_CLASS(files->data, type, GTypeClass), ifaceType));
  for (GList* l = files; l; l = l->next) {
    auto* info = static_cast<Info*>(l->data);
    bool direct = iface && iface->get_location && G_TYPE_FROM_INSTANCE(info) == type;
    selection->adopt(direct ? iface->get_location(info) : location(info));
  }
  return selection;
}

// Lets `selection` go; when this is its last reference, on a worker thread: a hundred thousand
// references dropped cost the file manager's thread milliseconds it need not spend.
void releaseElsewhere(std::shared_ptr<const KeptSelection> selection);

}  // namespace trovik_plugin

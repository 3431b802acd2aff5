// The confirmation panels as the GTK 3 and GTK 4 plugins keep them: by the service's id, each
// with its pixels (a cairo surface drawn in points) and the opacity of the moment beside the
// toolkit's own window for it (`Panel` has `pixels` and `alpha` members; its destructor lets its
// window and pixels go), and what assistive technology is told of it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <memory>

namespace trovik_plugin {

template <class Panel>
class Panels {
 public:
  // The panel `id`, made when it is new, with these pixels (taken over) and opacity.
  Panel& show(std::uint64_t id, cairo_surface_t* pixels, double alpha) {
    std::unique_ptr<Panel>& slot = all_[id];
    if (!slot) slot = std::make_unique<Panel>();
    if (slot->pixels) cairo_surface_destroy(slot->pixels);
    slot->pixels = pixels;
    slot->alpha = alpha;
    return *slot;
  }

  // The panel `id`, made (without pixels) when it is new: what assistive technology is told of it
  // comes before its pixels.
  Panel& at(std::uint64_t id) {
    std::unique_ptr<Panel>& slot = all_[id];
    if (!slot) slot = std::make_unique<Panel>();
    return *slot;
  }

  // The panel `id` with its new opacity, or null when there is none.
  Panel* fade(std::uint64_t id, double alpha) {
    auto found = all_.find(id);
    if (found == all_.end() || !found->second) return nullptr;
    found->second->alpha = alpha;
    return found->second.get();
  }

  void close(std::uint64_t id) { all_.erase(id); }

 private:
  std::map<std::uint64_t, std::unique_ptr<Panel>> all_;
};

}  // namespace trovik_plugin

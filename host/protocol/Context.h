// The request context ("a{sv}") that comes with every call: one struct for both ends, one
// encoding, one set of bounds (documented in the interface's XML). Every field is optional: what
// the caller does not know it leaves out.
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovik_protocol {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// The bounds every decoded context keeps.
namespace context_limits {
// Device pixels per point. Today's displays go to 4; 8 leaves room while keeping a panel's
// pixels (which grow with the square of the scale) and the menu's icons small.
inline constexpr double kMaxScale = 8;
inline constexpr std::size_t kMaxDisplayName = 255;
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxLanguages = 32;
inline constexpr std::size_t kMaxLanguageBytes = 63;
// The desktop's text scale, against its normal size.
inline constexpr double kMinTextScale = 0.5, kMaxTextScale = 4;
}  // namespace context_limits

// The desktop's appearance ("appearance": (dbbb)), as the service's desktop helper reads it.
struct Appearance {
  double textScale = 1;
  bool dark = true, highContrast = false, reduceMotion = false;
};

struct RequestContext {
  std::optional<std::string> display;  // "display": "x11" or "wayland"
  std::optional<std::pair<double, double>> pointer;
  std::optional<guint32> modifiers;  // NSEvent's flags
  std::optional<Rect> monitor, workarea, window;
  std::optional<double> scale;
  std::optional<std::string> results;  // "service" or "caller"
  // The caller's session.
  std::optional<std::string> x11Display;              // "x11-display"
  std::optional<std::string> xauthority;              // "xauthority": a path's bytes
  std::optional<std::vector<std::string>> languages;  // "languages": best first
  std::optional<Appearance> appearance;               // "appearance"

  bool resultsToCaller() const { return results == std::string("caller"); }

  // The a{sv} of the interface (a floating reference). Fields out of their bounds are sent as
  // they are: the receiver refuses them.
  GVariant* toVariant() const;
};

// The modifier flags as the interface counts them.
inline constexpr guint32 kShiftKey = 0x20000, kControlKey = 0x40000, kOptionKey = 0x80000,
                         kCommandKey = 0x100000;
inline constexpr guint32 kKnownModifiers = kShiftKey | kControlKey | kOptionKey | kCommandKey;

// Reads an a{sv}: false, with `problem` saying which key and why, for a known key of another type
// or a value out of its bounds. Keys it does not know are left alone (later revisions). Modifier
// bits it does not know are dropped.
bool decodeContext(GVariant* context, RequestContext& decoded, std::string& problem);

// What keeps `path` from being a path the wire carries (absolute, no NUL, at most
// kMaxPathBytes), as the end of a sentence; null when nothing does.
const char* pathProblem(std::string_view path);

}  // namespace trovik_protocol

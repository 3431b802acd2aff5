/*
 * Turns a RequestContext into a GVariant dictionary and back. On the way in, decodeContext walks
 * the entries, checks a known key's type against the kKeys table and hands the value to
 * Decoder::take, which reads it and checks its bounds. That order matters, since GVariant's
 * getters need the type to be right already. The first refusal ends the walk, with one sentence in
 * `problem`. On the way out, toVariant checks no bounds.
 */
#include "host/protocol/Context.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace trovik_protocol {

namespace {

// The reference returned is floating: the builder that takes the entry takes it over.
GVariant* rect(const Rect& r) {
  return g_variant_new("(dddd)", r.x, r.y, r.width, r.height);
}

// Sent as bytes rather than as a string, since a path on Linux need not be UTF-8. No closing NUL
// is added.
GVariant* bytes(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// NaN compares false with everything, so a test such as `width < 0` alone would let it through.
bool finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Only these bytes, and at least one of them.
bool madeOf(std::string_view text, const char* allowed) {
  if (text.empty()) return false;
  for (char c : text) {
    // g_ascii_isalnum ignores the process's locale, so a byte of an accented letter is refused
    // everywhere.
    if (!g_ascii_isalnum(c) && !std::strchr(allowed, c)) return false;
  }
  return true;
}

// Writes straight into the caller's context. A field is set only once its own value has passed,
// but fields taken before a refusal stay set.
struct Decoder {
  RequestContext& out;
  std::string& problem;

  // Returns false so that a check can refuse and leave in one statement. `why` ends the sentence:
  // for "scale" it reads: the context's "scale" must be above 0 and at most 8.
  bool fail(const std::string& key, const std::string& why) {
    problem = "the context's \"" + key + "\" " + why;
    return false;
  }

  bool rectOf(const std::string& key, GVariant* value, std::optional<Rect>& into) {
    Rect r;
    g_variant_get(value, "(dddd)", &r.x, &r.y, &r.width, &r.height);
    // A size of 0 passes, and so does a negative x or y, as a monitor left of the origin has.
    if (!finite({r.x, r.y, r.width, r.height}) || r.width < 0 || r.height < 0) {
      return fail(key, "must be finite, with a size not negative");
    }
    into = r;
    return true;
  }

  // `value` must already have the type kKeys gives for `key`, as decodeContext ensures: the
  // getters below do not report a mismatch to this code.
  bool take(const std::string& key, GVariant* value) {
    if (key == "display") {
      std::string kind = g_variant_get_string(value, nullptr);
      if (kind != "x11" && kind != "wayland")
        return fail(key, "is neither \"x11\" nor \"wayland\"");
      out.display = kind;
    } else if (key == "results") {
      std::string who = g_variant_get_string(value, nullptr);
      if (who != "service" && who != "caller") {
        return fail(key, "are neither \"service\" nor \"caller\"");
      }
      out.results = who;
    } else if (key == "pointer") {
      double x, y;
      g_variant_get(value, "(dd)", &x, &y);
      if (!finite({x, y})) return fail(key, "must be finite");
      out.pointer = std::make_pair(x, y);
    } else if (key == "modifiers") {
      // For example, 0x30000 becomes 0x20000: Shift stays, the unknown bit 0x10000 goes.
      out.modifiers = g_variant_get_uint32(value) & kKnownModifiers;
    } else if (key == "monitor") {
      return rectOf(key, value, out.monitor);
    } else if (key == "workarea") {
      return rectOf(key, value, out.workarea);
    } else if (key == "window") {
      return rectOf(key, value, out.window);
    } else if (key == "scale") {
      double scale = g_variant_get_double(value);
      if (!std::isfinite(scale) || scale <= 0 || scale > context_limits::kMaxScale) {
        return fail(key, "must be above 0 and at most 8");
      }
      out.scale = scale;
    } else if (key == "x11-display") {
      std::string name = g_variant_get_string(value, nullptr);
      // ":0" and "host:0.1" pass, while "host" fails for want of a colon.
      if (name.size() > context_limits::kMaxDisplayName || !madeOf(name, ".:_-/") ||
          name.find(':') == std::string::npos) {
        return fail(key, "is not an X11 display name");
      }
      out.x11Display = name;
    } else if (key == "xauthority") {
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(value, &size, 1);
      // An empty array can come with null data. It becomes an empty path, which pathProblem then
      // refuses as not absolute.
      std::string path(data ? static_cast<const char*>(data) : "", data ? size : 0);
      if (const char* why = pathProblem(path)) return fail(key, why);
      out.xauthority = path;
    } else if (key == "languages") {
      std::vector<std::string> languages;
      // Counts the names as sent, so a "C" that is dropped further down still uses up one of the
      // 32.
      if (g_variant_n_children(value) > context_limits::kMaxLanguages) {
        return fail(key, "hold more than 32 names");
      }
      GVariantIter iter;
      g_variant_iter_init(&iter, value);
      const char* name = nullptr;
      // "&s" lends a pointer into `value` without copying, so the names kept are copied into the
      // vector.
      while (g_variant_iter_next(&iter, "&s", &name)) {
        std::string_view language(name);
        if (language.size() > context_limits::kMaxLanguageBytes || !madeOf(language, "_.@-")) {
          return fail(key, "hold \"" + std::string(language) + "\", which is no locale name");
        }
        // These two name no language. ["de_DE.UTF-8", "C"] gives one entry, and ["C"] alone gives
        // a list that is set but empty.
        if (language != "C" && language != "POSIX") languages.emplace_back(language);
      }
      out.languages = std::move(languages);
    } else if (key == "appearance") {
      Appearance look;
      // For "b", g_variant_get writes a gboolean, which is an int. Appearance's bool fields are
      // smaller, so the values go through these variables.
      gboolean dark = TRUE, highContrast = FALSE, reduceMotion = FALSE;
      g_variant_get(value, "(dbbb)", &look.textScale, &dark, &highContrast, &reduceMotion);
      if (!std::isfinite(look.textScale) || look.textScale < context_limits::kMinTextScale ||
          look.textScale > context_limits::kMaxTextScale) {
        return fail(key, "must have a text scale from 0.5 to 4");
      }
      look.dark = dark;
      look.highContrast = highContrast;
      look.reduceMotion = reduceMotion;
      out.appearance = look;
    }
    return true;
  }
};

struct Key {
  const char* name;
  const char* type;
};
// A new key needs an entry here and a branch in Decoder::take. Without the entry it is skipped as
// unknown; without the branch it is accepted and its value dropped.
constexpr Key kKeys[] = {{"display", "s"},      {"pointer", "(dd)"},    {"modifiers", "u"},
                         {"monitor", "(dddd)"}, {"workarea", "(dddd)"}, {"scale", "d"},
                         {"window", "(dddd)"},  {"results", "s"},       {"x11-display", "s"},
                         {"xauthority", "ay"},  {"languages", "as"},    {"appearance", "(dbbb)"}};

}  // namespace

const char* pathProblem(std::string_view path) {
  if (path.empty() || path.front() != '/') return "is not an absolute path";
  // The bound counts bytes, not characters: 4095 pass, 4096 do not.
  if (path.size() > context_limits::kMaxPathBytes) return "is longer than 4095 bytes";
  if (path.find('\0') != std::string_view::npos) return "holds a NUL byte";
  return nullptr;
}

GVariant* RequestContext::toVariant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // "{sv}" wraps the value in a variant and takes over its floating reference, so nothing is left
  // to release here.
  auto add = [&](const char* key, GVariant* value) {
    g_variant_builder_add(&builder, "{sv}", key, value);
  };
  if (display) add("display", g_variant_new_string(display->c_str()));
  if (pointer) add("pointer", g_variant_new("(dd)", pointer->first, pointer->second));
  if (modifiers) add("modifiers", g_variant_new_uint32(*modifiers));
  if (monitor) add("monitor", rect(*monitor));
  if (workarea) add("workarea", rect(*workarea));
  if (scale) add("scale", g_variant_new_double(*scale));
  if (window) add("window", rect(*window));
  if (results) add("results", g_variant_new_string(results->c_str()));
  // g_variant_new_string needs valid UTF-8. Given a length, the check also fails on a NUL inside,
  // where c_str() would end the name early. Such a name is left out and the rest of the context
  // still goes.
  if (x11Display && g_utf8_validate(x11Display->data(), gssize(x11Display->size()), nullptr)) {
    add("x11-display", g_variant_new_string(x11Display->c_str()));
  }
  if (xauthority) add("xauthority", bytes(*xauthority));
  if (languages) {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& name : *languages) {
      if (g_utf8_validate(name.data(), gssize(name.size()), nullptr)) {
        g_variant_builder_add(&names, "s", name.c_str());
      }
    }
    // If no name was valid, the key is still sent, with an empty array.
    add("languages", g_variant_builder_end(&names));
  }
  if (appearance) {
    add("appearance",
        g_variant_new("(dbbb)", appearance->textScale, gboolean(appearance->dark),
                      gboolean(appearance->highContrast), gboolean(appearance->reduceMotion)));
  }
  return g_variant_builder_end(&builder);
}

bool decodeContext(GVariant* context, RequestContext& decoded, std::string& problem) {
  // Clears what the caller's struct held, so a field that is absent from this context cannot keep
  // an older value.
  decoded = RequestContext{};
  if (!context || !g_variant_is_of_type(context, G_VARIANT_TYPE_VARDICT)) {
    problem = "the context is not an a{sv}";
    return false;
  }
  Decoder decoder{decoded, problem};
  GVariantIter iter;
  g_variant_iter_init(&iter, context);
  const char* name = nullptr;
  GVariant* value = nullptr;
  // The name is lent by the dictionary, but each value comes with a reference of its own. Should a
  // key occur twice, the later value wins.
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    const std::string key = name;
    bool ok = true;
    for (const Key& known : kKeys) {
      if (key != known.name) continue;
      if (!g_variant_is_of_type(value, G_VARIANT_TYPE(known.type))) {
        ok = decoder.fail(key, std::string("must be of type ") + known.type + ", not " +
                                   g_variant_get_type_string(value));
      } else {
        ok = decoder.take(key, value);
      }
    }
    // Released before the early return, so that a refused value is not leaked.
    g_variant_unref(value);
    if (!ok) return false;
  }
  return true;
}

}  // namespace trovik_protocol

/*
 * Goes through the dictionary once, copying each value out as text or a number before checking it,
 * so that a wrongly typed value ends in a clear error instead of a GLib getter failing on it.
 * Scale and results reach the returned struct; display is checked and then dropped, and the other
 * known keys are checked for their type alone.
 */
#include "host/service/RequestContext.h"

#include <glib.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/service/RequestError.h"

namespace {

struct Key {
  const char* name;
  const char* type;
};
constexpr Key kKeys[] = {{"display", "s"},      {"pointer", "(dd)"},    {"modifiers", "u"},
                         {"monitor", "(dddd)"}, {"workarea", "(dddd)"}, {"scale", "d"},
                         {"window", "(dddd)"},  {"results", "s"}};

[[noreturn]] void invalid(const std::string& message) {
  throw RequestError(RequestError::InvalidArgument, message);
}

}  // namespace

RequestContext parseRequestContext(GVariant* context) {
  RequestContext parsed;
  GVariantIter iter;
  g_variant_iter_init(&iter, context);
  const char* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
    std::string key = name;
    std::string type = g_variant_get_type_string(value);
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : "";
    double number =
        g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE) ? g_variant_get_double(value) : 0;
    // next() hands over a new reference to each value. It is released before the checks because
    // invalid() throws; key, type and text are copies by now.
    g_variant_unref(value);
    for (const Key& known : kKeys) {
      // Types must match exactly: a scale sent as the integer 2 ("i") is refused, not converted to
      // "d".
      if (key == known.name && type != known.type) {
        invalid("the context's \"" + key + "\" must be of type " + known.type + ", not " + type);
      }
    }
    if (key == "display" && text != "x11" && text != "wayland") {
      invalid("the context's display \"" + text + "\" is neither \"x11\" nor \"wayland\"");
    } else if (key == "results") {
      if (text != "service" && text != "caller") {
        invalid("the context's results \"" + text + "\" are neither \"service\" nor \"caller\"");
      }
      parsed.resultsToCaller = text == "caller";
    } else if (key == "scale") {
      // NaN would pass both comparisons, hence isfinite. 16 itself is accepted, 0 is not.
      if (!std::isfinite(number) || number <= 0 || number > 16) {
        invalid("the context's scale must be above 0 and at most 16");
      }
      parsed.scale = number;
    }
  }
  return parsed;
}

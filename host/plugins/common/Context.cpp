/*
 * Packs the parts of a Context that are set into a string-to-variant dictionary; an unset part
 * leaves its key out, so a Context with nothing set gives an empty dictionary.
 */
#include "host/plugins/common/PluginTypes.h"

namespace trovik_plugin {

namespace {

// The result is floating and the builder takes it over, so callers don't unref it. The format
// reads four doubles from the varargs: an integer field in Rect would be misread.
GVariant* rect(const Rect& r) {
  return g_variant_new("(dddd)", r.x, r.y, r.width, r.height);
}

}  // namespace

GVariant* Context::toVariant() const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (display)
    g_variant_builder_add(&builder, "{sv}", "display", g_variant_new_string(display->c_str()));
  if (pointer)
    g_variant_builder_add(&builder, "{sv}", "pointer",
                          g_variant_new("(dd)", pointer->first, pointer->second));
  if (modifiers)
    g_variant_builder_add(&builder, "{sv}", "modifiers", g_variant_new_uint32(*modifiers));
  if (monitor) g_variant_builder_add(&builder, "{sv}", "monitor", rect(*monitor));
  if (workarea) g_variant_builder_add(&builder, "{sv}", "workarea", rect(*workarea));
  if (scale) g_variant_builder_add(&builder, "{sv}", "scale", g_variant_new_double(*scale));
  if (window) g_variant_builder_add(&builder, "{sv}", "window", rect(*window));
  if (results)
    g_variant_builder_add(&builder, "{sv}", "results", g_variant_new_string(results->c_str()));
  if (appearance)
    g_variant_builder_add(
        &builder, "{sv}", "appearance",
        g_variant_new("(dbbb)", appearance->textScale, gboolean(appearance->dark),
                      gboolean(appearance->highContrast), gboolean(appearance->reduceMotion)));
  // Still floating: a caller that keeps it must sink it, as Client::activate does for its worker's
  // job.
  return g_variant_builder_end(&builder);
}

}  // namespace trovik_plugin

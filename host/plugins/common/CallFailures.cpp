// What a call's failure means, and how an action that failed reaches the user.
#include "host/plugins/common/Client.h"

namespace trovik_plugin {

using trovik_protocol::kErrorPrefix;

// Call this before g_dbus_error_strip_remote_error: the remote branch relies on the prefix that
// call removes from the message, and without it a service's own error name ends as kRefused.
Failure failureOf(const GError* error) {
  if (!error) return Failure::kNone;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
    return Failure::kTimedOut;
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return Failure::kNoBus;
  // GDBus reports a reply whose type differs from the one the caller expected with this code.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT)) return Failure::kBadReply;
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    std::string remote = name ? name : "";
    g_free(name);
    // Has to come before the prefix test, which turns every name under kErrorPrefix into a
    // refusal.
    if (remote == trovik_protocol::kUnavailable) return Failure::kUnavailable;
    if (remote.rfind(kErrorPrefix, 0) == 0) return Failure::kRefused;
    if (remote == "org.freedesktop.DBus.Error.NoReply") return Failure::kDisconnected;
    // The Spawn test matches a whole family by its start:
    // org.freedesktop.DBus.Error.Spawn.ExecFailed gives kNotRunning too.
    if (remote == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        remote == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        remote.rfind("org.freedesktop.DBus.Error.Spawn", 0) == 0)
      return Failure::kNotRunning;
    if (remote == "org.freedesktop.DBus.Error.UnknownMethod") return Failure::kNotKnown;
    if (remote == "org.freedesktop.DBus.Error.InvalidArgs") return Failure::kRefused;
  }
  // Reached by errors without a remote name as well, so the same conditions are matched again by
  // code.
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)) return Failure::kDisconnected;
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return Failure::kNotRunning;
  return Failure::kRefused;
}

namespace {

// The default way to tell the user: a desktop notification, where a notification server runs.
void notify(GDBusConnection* bus, const std::string& message) {
  // Both builders stay empty; g_variant_new consumes them, so neither needs clearing.
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // The 0u replaces no earlier notification, and the -1 in the tuple leaves the expiry to the
  // server. With no callback, a missing notification server goes unnoticed.
  g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", "Trovik", 0u, "dialog-warning", "Trovik",
                                       message.c_str(), &actions, &hints, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace

// Building the strings or calling showFailure may throw, and an exception leaving a noexcept
// function would end the process, so all are swallowed.
void Client::actionFailed(const std::string& reason, const std::string& message) noexcept {
  try {
    // Logged once; shown each time, as each was a copy the user asked for.
    const std::string said = message.empty() ? "the action failed (" + reason + ")" : message;
    report("the action failed: " + said);
    // The caller's own display takes precedence. The fallback uses only a connection already held
    // and opens none; with neither, the log is all there is.
    if (options_.showFailure) {
      options_.showFailure(said);
    } else if (connection_) {
      notify(connection_, said);
    }
  } catch (...) {
  }
}

}  // namespace trovik_plugin

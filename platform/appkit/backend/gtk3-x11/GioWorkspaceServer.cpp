#include <gio/gio.h>

#include "platform/appkit/backend/gtk3-x11/Gtk3X11Parts.h"

bool GioWorkspaceServer::openURL(const NSURL& url) {
  GError* error = nullptr;
  // A scheme nothing handles fails here; the caller notes it and goes on.
  gboolean launched =
      g_app_info_launch_default_for_uri(url.absoluteString().c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return launched;
}

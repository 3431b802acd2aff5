/*
 * Loading is tried inside the request that needs it, and a failure reaches that request as an
 * Unavailable error.
 */
#include "host/service/LoadedExtension.h"

#include <glib.h>

#include "host/service/RequestError.h"

const ExtensionHost& LoadedExtension::host() {
  if (!host_) {
    try {
      host_ = std::make_unique<ExtensionHost>(bundlePath_);
      // Forgotten on success, so the same message would be printed again for a later failure.
      lastFailure_.clear();
    } catch (const std::exception& error) {
      std::string message = std::string("the extension cannot be loaded: ") + error.what();
      if (message != lastFailure_) g_printerr("trovik-extension: %s\n", message.c_str());
      lastFailure_ = message;
      throw RequestError(RequestError::Unavailable, message);
    }
  }
  return *host_;
}

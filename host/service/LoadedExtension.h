// The extension as the service's worker uses it: loaded from its bundle on first use, and again
// on the next request while it cannot be (each distinct failure said once). Worker thread only.
#pragma once

#include <memory>
#include <string>

#include "host/core/ExtensionHost.h"

class LoadedExtension {
 public:
  explicit LoadedExtension(std::string bundlePath) : bundlePath_(std::move(bundlePath)) {}

  // Throws RequestError (Unavailable) naming what is missing.
  const ExtensionHost& host();

 private:
  std::string bundlePath_;
  std::unique_ptr<ExtensionHost> host_;
  std::string lastFailure_;
};

// The context of the moment that comes with each request ("a{sv}"): what the service uses of it,
// every key checked for its type. Keys it does not know are left alone, for later revisions.
#pragma once

#include <optional>

struct _GVariant;

struct RequestContext {
  double scale = 1;              // device pixels per point, for the menu's icons
  bool resultsToCaller = false;  // "results": "caller"
};

// Throws RequestError (InvalidArgument) for a known key of the wrong type or value.
RequestContext parseRequestContext(_GVariant* context);

// What opens a URL for NSWorkspace: the memory backend only notes it; the desktop's hands it to
// the desktop's default application for the scheme.
#pragma once

#include "platform/foundation/NSURL.h"

class WorkspaceServer {
 public:
  virtual ~WorkspaceServer() = default;
  // Whether an application took the URL.
  virtual bool openURL(const NSURL& url) = 0;
};

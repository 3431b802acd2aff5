// The file manager: the current user's home directory and folder creation.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/PlistValue.h"

class NSFileManager {
 public:
  static NSFileManager& defaultManager();

  // Whether something exists at the path (following links), and whether it is a folder.
  bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;

  // The home directory the platform gives this process: HOME, as a sandbox container would be.
  NSURL homeDirectoryForCurrentUser() const;

  // Creates the folder, and with intermediate directories its missing parents. An existing folder
  // is fine; anything else in the way, or a failure, throws an NSError in the Cocoa domain.
  void createDirectoryAtURL(const NSURL& url, bool withIntermediateDirectories,
                            const std::optional<NSDictionary>& attributes) const;
};

// The settings file, "Library/Application Support/Trovik/settings.plist" under the user's real
// home directory, and the choice of copy style it drives. The containing application writes it;
// the extension only reads it, afresh on every query. Nothing is kept in memory.
#pragma once

#include "platform/foundation/NSURL.h"
#include "text/CopyStyle.h"

class CopyPreferences {
 public:
  CopyPreferences() = delete;

  // The user's home from the user database, even inside a sandbox container; the platform's home
  // directory only when the database has no answer.
  static NSURL realHomeDirectory();
  static NSURL fileURL();

  // The stored "defaultCopyIsShell"; false whenever the file, its contents or the key are missing
  // or unusable.
  static bool defaultCopyIsShell();
  // Stores the value, keeping every other key, in an XML property list written atomically, and
  // checks it by reading it back. Throws NSError: the folder's creation, serialisation or the
  // write failing (the previous file stays), or a read-back mismatch (NSFileReadCorruptFileError).
  static void setDefaultCopyIsShell(bool value);

  // shell when the setting is true, else paths.
  static CopyStyle defaultStyle();
  // Option gives the other of paths and shell and wins over Shift; Shift alone gives names.
  static CopyStyle style(bool option, bool shift);
};

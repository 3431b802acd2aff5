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
  // or unusable. Reads at most 4 MiB, from a regular file only, never blocking, and parses with
  // bounded depth, in time linear in the file's size.
  static bool defaultCopyIsShell();
  // Stores the value, keeping every other key exactly, in an XML property list written atomically
  // with the old file's permission bits, and checks it by reading it back. A missing or damaged
  // file is replaced by one holding only the key. Throws NSError, leaving the file as it was,
  // when the file may be good but is larger or deeper than a query reads
  // (NSFileReadTooLargeError), when a value it holds cannot be written as XML without change
  // (NSPropertyListWriteInvalidError), or when the folder's creation or the write fails; and after
  // the write when the value reads back differently (NSFileReadCorruptFileError).
  static void setDefaultCopyIsShell(bool value);

  // shell when the setting is true, else paths.
  static CopyStyle defaultStyle();
  // Option gives the other of paths and shell and wins over Shift; Shift alone gives names.
  static CopyStyle style(bool option, bool shift);
};

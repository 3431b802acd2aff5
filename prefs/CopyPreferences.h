// The settings file, "Library/Application Support/Trovik/settings.plist" under the user's real
// home directory, and the choice of copy style it drives. The containing application writes it;
// the extension only reads it, afresh on every query. Nothing is kept in memory.
#pragma once

#include <string>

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
  // with the old file's permission bits, and checks it by reading it back. A missing file, or a
  // damaged one (its bytes no property list at all), is replaced by one holding only the key.
  // A symbolic link at the file's place stays: the file it points at (a dangling link's target
  // too) is written, atomically in its own folder. Throws NSError, leaving the file as it was,
  // when the old file is there but cannot be read now (its keys would be lost: the read's error),
  // when the writer may not write the file, when the file is a property list that cannot be
  // taken in whole: larger or deeper than a query reads, or building far more than its size
  // (NSFileReadTooLargeError), holding what the value model cannot carry
  // (NSFeatureUnsupportedError), in an unknown text encoding
  // (NSFileReadUnknownStringEncodingError); when a value it holds cannot be written as XML
  // without change (NSPropertyListWriteInvalidError); or when the folder's creation or the write
  // fails. After the write, when the value reads back differently (another writer replaced the
  // file in between, or it cannot be read back), it throws NSFileReadCorruptFileError with an
  // empty user-info; settingsWriteFailureText words it for people.
  static void setDefaultCopyIsShell(bool value);

  // shell when the setting is true, else paths.
  static CopyStyle defaultStyle();
  // Option gives the other of paths and shell and wins over Shift; Shift alone gives names.
  static CopyStyle style(bool option, bool shift);
};

class NSBundle;
class NSError;

// What a failure of setDefaultCopyIsShell means, for the people who asked for the change, in the
// language of `bundle`'s host texts: its cause in their words ("The disk is full.", "The folder …
// is read-only.", "… is a folder.", the error's own description when there is no more to say),
// then that the file was left as it was; for the read-back check, whose error carries no
// user-info, that another program changed the file in the meantime.
std::string settingsWriteFailureText(const NSError& error, const NSBundle& bundle);
// The error's domain and code, and the system's error beneath, for a log beside that text:
// "NSCocoaErrorDomain 640, ENOSPC 28".
std::string settingsWriteFailureCode(const NSError& error);

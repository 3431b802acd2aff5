// A child for the kill test: toggles the setting under the given home directory for ever,
// writing one byte to standard output after each completed write.
#include <unistd.h>

#include "platform/foundation/UserDatabase.h"
#include "prefs/CopyPreferences.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  posix::UserDatabase::useEntryWithHome(argv[1]);
  bool value = CopyPreferences::defaultCopyIsShell();
  while (true) {
    value = !value;
    CopyPreferences::setDefaultCopyIsShell(value);
    if (::write(1, ".", 1) != 1) return 1;
  }
}

/*
 * Loads the built bundle's property lists in a Python script whose failed assertion ends it with a
 * nonzero exit code and puts the offending dictionary in the failure message.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace testing_support;

namespace {

TEST(Resources, InfoPlistAndEntitlementsSayWhatTheSystemReads) {
  // The entitlements are compared as a whole, so an added one fails as surely as a missing one,
  // while Info.plist is checked for just two keys.
  ProcessResult r = python(
      "import plistlib, sys\n"
      "b = sys.argv[1]\n"
      "info = plistlib.load(open(b + '/Contents/Info.plist', 'rb'))\n"
      "ext = info['NSExtension']\n"
      "assert ext['NSExtensionPrincipalClass'] == 'FinderSync', ext\n"
      "assert ext['NSExtensionPointIdentifier'] == 'com.apple.FinderSync', ext\n"
      "ent = plistlib.load(open(b + '/Contents/Trovik.entitlements', 'rb'))\n"
      "assert ent == {\n"
      "  'com.apple.security.app-sandbox': True,\n"
      "  'com.apple.security.automation.apple-events': True,\n"
      "  'com.apple.security.temporary-exception.apple-events': ['com.apple.finder'],\n"
      "  'com.apple.security.temporary-exception.files.home-relative-path.read-only':\n"
      "      ['/Library/Application Support/Trovik/settings.plist'],\n"
      "}, ent\n",
      "", {builtBundlePath()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace

/*
 * Checks file URLs made from paths, from component edits and from a slice of shared storage, and
 * then the parsing of general URL strings. Paths are treated as plain bytes that must survive the
 * trip into a URL and back, while the URL text itself is percent-encoded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/foundation/NSURL.h"

namespace {

TEST(FileURL, PathRoundTripsEveryByteAndDropsTheDirectorySlash) {
  const std::string paths[] = {"/tmp/a b", "/tmp/100%/#?;", "/tmp/Caf\xC3\xA9\xFF\n", "/"};
  for (const std::string& path : paths) {
    NSURL url = NSURL::fileURLWithPath(path, false);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), path);
    // These characters would end the path or break the URL if they stood in it unescaped.
    EXPECT_EQ(url.absoluteString().find_first_of(" \n#?"), std::string::npos);
  }
  NSURL folder = NSURL::fileURLWithPath("/tmp/dir", true);
  EXPECT_EQ(folder.absoluteString(), "file:///tmp/dir/");
  EXPECT_EQ(folder.path(), "/tmp/dir");
}

TEST(FileURL, AppendsAndDeletesPathComponents) {
  NSURL home = NSURL::fileURLWithPath("/Users/demo", true);
  NSURL file =
      home.URLByAppendingPathComponent("Library/Application Support/Trovik/settings.plist");
  EXPECT_EQ(file.path(), "/Users/demo/Library/Application Support/Trovik/settings.plist");
  EXPECT_EQ(file.URLByDeletingLastPathComponent().path(),
            "/Users/demo/Library/Application Support/Trovik");
  // The root has no parent, so deleting its last component leaves it as it is.
  EXPECT_EQ(NSURL::fileURLWithPath("/", true).URLByDeletingLastPathComponent().path(), "/");
}

TEST(FileURL, SharesTheHostsStorageWithoutACopyAndComparesByPath) {
  // The 22 bytes hold three paths split by zero bytes: offset 0 with 8 bytes, offset 9 with 9,
  // offset 19 with 3. The explicit length keeps the string from ending at the first zero.
  auto storage = std::make_shared<const std::string>(std::string("/tmp/a b\0/tmp/dir/\0rel", 22));
  NSURL file = NSURL::fileURLWithPathInStorage(storage, 0, 8, false);
  EXPECT_EQ(file.path(), "/tmp/a b");
  EXPECT_EQ(file.path().data(), storage->data());  // the path is the storage's own bytes
  EXPECT_EQ(file, NSURL::fileURLWithPath("/tmp/a b", false));
  EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b");
  // The slice includes the trailing slash; path() leaves it out, while the URL text keeps it.
  NSURL folder = NSURL::fileURLWithPathInStorage(storage, 9, 9, true);
  EXPECT_EQ(folder.path(), "/tmp/dir");
  EXPECT_EQ(folder.absoluteString(), "file:///tmp/dir/");
  EXPECT_NE(folder, NSURL::fileURLWithPath("/tmp/dir", false));  // a folder's URL differs
  EXPECT_EQ(NSURL::fileURLWithPathInStorage(storage, 19, 3, false),
            NSURL::fileURLWithPath("rel", false));  // relative: against the current folder
  storage.reset();
  EXPECT_EQ(file.path(), "/tmp/a b");  // the URL keeps the storage alive
}

TEST(URLWithString, AcceptsValidUrlsOnly) {
  auto url = NSURL::URLWithString(
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "x-apple.systempreferences");
  // The strings fail for being empty, for lacking a valid scheme, for an unescaped space, or for a
  // percent sign without two hex digits.
  for (const char* bad : {"", "no scheme", "1http://x", ":x", "http://a b", "http://x/%zz"}) {
    EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
  }
}

}  // namespace

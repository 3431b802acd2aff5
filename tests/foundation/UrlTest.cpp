#include <gtest/gtest.h>

#include "platform/foundation/NSURL.h"

namespace {

TEST(FileURL, PathRoundTripsEveryByteAndDropsTheDirectorySlash) {
  const std::string paths[] = {"/tmp/a b", "/tmp/100%/#?;", "/tmp/Caf\xC3\xA9\xFF\n", "/"};
  for (const std::string& path : paths) {
    NSURL url = NSURL::fileURLWithPath(path, false);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.path(), path);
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
  EXPECT_EQ(NSURL::fileURLWithPath("/", true).URLByDeletingLastPathComponent().path(), "/");
}

TEST(URLWithString, AcceptsValidUrlsOnly) {
  auto url = NSURL::URLWithString(
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "x-apple.systempreferences");
  for (const char* bad : {"", "no scheme", "1http://x", ":x", "http://a b", "http://x/%zz"}) {
    EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
  }
}

}  // namespace

// What a file manager's item stands for in the local file system (FilePaths.h), and a selection
// with an item that stands for none: no copy, never one of fewer items than were selected.
#include <gtest/gtest.h>

#include <string>

#include "host/plugins/common/DeferredSelection.h"
#include "host/plugins/common/FilePaths.h"

using namespace trovik_plugin;

namespace {

// GIO's own files only: a URI of another scheme is a file with no path of its own, as an item of
// a place that gvfs shows without a FUSE path is.
const bool kLocalFilesOnly = [] { return g_setenv("GIO_USE_VFS", "local", TRUE); }();

struct Case {
  const char* name;
  const char* location;
  const char* target;    // what the file manager says the item leads to, or null
  std::string expected;  // "" for none
};

std::string trashed(const char* name) {
  return trashFilesFolder() + "/" + name;
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class StandsFor : public testing::TestWithParam<Case> {};

TEST_P(StandsFor, Path) {
  const Case& c = GetParam();
  GFile* location = g_file_new_for_uri(c.location);
  GFile* target = c.target ? g_file_new_for_uri(c.target) : nullptr;
  EXPECT_EQ(standsForPath(location, target), c.expected);
  if (target) g_object_unref(target);
  g_object_unref(location);
}

const Case kCases[] = {
    {"ALocalFileIsItself", "file:///tmp/a%20b/it's", nullptr, "/tmp/a b/it's"},
    {"ALocalFileKeepsItsOwnPathWhateverItLeadsTo", "file:///tmp/x.desktop", "file:///usr/bin/y",
     "/tmp/x.desktop"},
    {"ATrashedItemWithoutItsTargetIsNone", "trash:///it's%20a", nullptr, ""},
    {"TheTrashRootIsTheTrashsFilesFolder", "trash:///", nullptr, trashFilesFolder()},
    {"ARecentItemIsItsTarget", "recent:///abc", "file:///tmp/r%20s", "/tmp/r s"},
    {"ARecentItemOfARemoteFileIsNone", "recent:///abc", "sftp://127.0.0.1/x", ""},
    {"TheFavoritesRootIsNone", "favorites:///", nullptr, ""},
    {"ASearchRootIsNone", "x-nautilus-search:///", nullptr, ""},
    {"TheComputerIsNone", "computer:///", nullptr, ""},
    {"ARemoteFileWithoutAFusePathIsNone", "sftp://127.0.0.1/home/x", nullptr, ""},
    {"AnItemThatLeadsToItselfIsNone", "network:///", "network:///", ""},
};

INSTANTIATE_TEST_SUITE_P(Items, StandsFor, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A trashed item's target, as gvfs gives it (standard::target-uri), names the trashed file.
TEST(StandsForTrash, ATrashedItemWithItsTargetIsTheFileUnderTheTrashsFilesFolder) {
  GFile* location = g_file_new_for_uri("trash:///it's%20a");
  std::string uri = "file://" + trashFilesFolder() + "/it's%20a";
  GFile* target = g_file_new_for_uri(uri.c_str());
  EXPECT_EQ(standsForPath(location, target), trashed("it's a"));
  g_object_unref(target);
  g_object_unref(location);
}

TEST(DeferredSelectionOfPlaces, AnItemThatStandsForNoFileMeansNoCopyNotFewerPaths) {
  DeferredSelection all;
  all.adopt(g_file_new_for_path("/tmp/a"));
  all.adopt(g_file_new_for_path("/tmp/b c"));
  EXPECT_TRUE(all.complete());
  EXPECT_EQ(all.paths(), (std::vector<std::string>{"/tmp/a", "/tmp/b c"}));

  DeferredSelection mixed;
  mixed.adopt(g_file_new_for_path("/tmp/a"));
  mixed.adopt(nullptr);  // an item that stands for no local file
  mixed.adopt(g_file_new_for_path("/tmp/b"));
  EXPECT_FALSE(mixed.complete());
  EXPECT_EQ(mixed.size(), 3u);
  EXPECT_THROW(mixed.paths(), SelectionProblem);
  EXPECT_FALSE(mixed.sameFiles(all));
}

}  // namespace

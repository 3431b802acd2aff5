// Paths whose bytes are not UTF-8, from the text Dolphin has for them back to the file system's
// bytes. The file system is the oracle: each case makes real files, reads its names as KIO does
// (QFile::decodeName, with UTF-8 as the locale's encoding) and asks for the bytes again.
#include "host/plugins/dolphin/FileSystemPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <tuple>

#include <QFile>
#include <QStandardPaths>
#include <QTextCodec>

#include "host/plugins/dolphin/KeptItems.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;
using trovik_dolphin::FileSystemPaths;
using trovik_dolphin::KeptItems;
using trovik_dolphin::KnownFacts;
using trovik_dolphin::Resolution;

class FileSystemPathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8")); }

  // The path as Dolphin's item has it: its folder's, then each name read as text on its own (KIO
  // reads a folder's names one by one).
  QString asDolphinReadsIt(const std::string& relative) const {
    QString path = QFile::decodeName(QByteArray::fromStdString(folder_.path()));
    for (const QByteArray& name : QByteArray::fromStdString(relative).split('/')) {
      if (!name.isEmpty()) path += QLatin1Char('/') + QFile::decodeName(name);
    }
    return path;
  }

  // An item as KIO lists the file at `relative`: a URL made from its path as Dolphin reads it,
  // and an entry with the name as text and the file's kind, size and modification time.
  void keep(KFileItemList& items, const std::string& relative) const {
    const QString text = asDolphinReadsIt(relative);
    KIO::UDSEntry entry;
    entry.fastInsert(KIO::UDSEntry::UDS_NAME, text.section(QLatin1Char('/'), -1));
    struct stat status {};
    if (stat((folder_ / relative).c_str(), &status) == 0) {
      entry.fastInsert(KIO::UDSEntry::UDS_FILE_TYPE, status.st_mode & S_IFMT);
      entry.fastInsert(KIO::UDSEntry::UDS_SIZE, status.st_size);
      entry.fastInsert(KIO::UDSEntry::UDS_MODIFICATION_TIME, status.st_mtim.tv_sec);
    }
    items.push_back(KFileItem(entry, QUrl::fromLocalFile(text)));
  }

  TempDir folder_;
};

TEST_F(FileSystemPathTest, EachNameComesBackAsItsBytes) {
  struct Case {
    std::string name;  // relative to the folder; folders end in "/"
    Resolution resolution;
  };
  const std::vector<Case> cases = {
      {"plain.txt", Resolution::kExact},
      {"with space, 'quotes' \"and\" \\", Resolution::kExact},
      {"new\nline", Resolution::kExact},
      {"caf\xc3\xa9 \xe2\x9c\x93", Resolution::kExact},    // UTF-8
      {"\xff\xfe odd", Resolution::kRecovered},            // not UTF-8
      {"half \xe2\x9c", Resolution::kRecovered},           // a cut sequence
      {"\xef\xbf\xbd real", Resolution::kRecovered},       // U+FFFD itself, as UTF-8
      {"\xe9t\xe9/", Resolution::kRecovered},              // a folder not UTF-8...
      {"\xe9t\xe9/caf\xe9", Resolution::kRecovered},       // ...and a file in it
      {"\xe9t\xe9/plain inside", Resolution::kRecovered},  // a UTF-8 name in it
      {"\xef\xbb\xbfmarked", Resolution::kRecovered},      // a byte order mark first...
      {"\xef\xbb\xbf\xef\xbb\xbftwice", Resolution::kRecovered},
      {"\xef\xbb\xbfmarked dir/", Resolution::kRecovered},  // ...of a folder
      {"\xef\xbb\xbfmarked dir/in \xef\xbb\xbfit", Resolution::kRecovered},
      {"in \xef\xbb\xbfmiddle", Resolution::kExact},  // kept where it is not first
  };
  for (const Case& c : cases) {
    if (c.name.back() == '/') {
      ASSERT_EQ(mkdir((folder_ / c.name).c_str(), 0755), 0);
    } else {
      writeFile(folder_ / c.name, "");
    }
  }
  FileSystemPaths paths;
  for (const Case& c : cases) {
    std::string expected = folder_ / c.name;
    if (expected.back() == '/') expected.pop_back();
    const auto resolved = paths.resolve(asDolphinReadsIt(c.name));
    EXPECT_EQ(resolved.resolution, c.resolution) << c.name;
    EXPECT_EQ(resolved.bytes.toStdString(), expected) << c.name;
  }
}

TEST_F(FileSystemPathTest, NamesThatReadAlikeAreToldApartByWhatDolphinKnowsOrNotAtAll) {
  // Three names that read "� odd": two not UTF-8, one with U+FFFD itself.
  writeFile(folder_ / "\xff odd", "1");
  writeFile(folder_ / "\xfe odd", "22");
  writeFile(folder_ / "\xef\xbf\xbd odd", "333");
  const QString text = asDolphinReadsIt("\xff odd");
  ASSERT_EQ(text, asDolphinReadsIt("\xfe odd"));
  ASSERT_EQ(text, asDolphinReadsIt("\xef\xbf\xbd odd"));

  FileSystemPaths paths;
  for (auto [size, name] : std::vector<std::pair<qint64, std::string>>{
           {1, "\xff odd"}, {2, "\xfe odd"}, {3, "\xef\xbf\xbd odd"}}) {
    KnownFacts facts;
    facts.isDir = false;
    facts.size = size;
    const auto resolved = paths.resolve(text, facts);
    EXPECT_EQ(resolved.resolution, Resolution::kRecovered) << size;
    EXPECT_EQ(resolved.bytes.toStdString(), folder_ / name) << size;
  }

  // Nothing known, or nothing that differs: no guess.
  EXPECT_EQ(paths.resolve(text).resolution, Resolution::kAmbiguous);
  KnownFacts folderFacts;
  folderFacts.isDir = true;
  EXPECT_EQ(paths.resolve(text, folderFacts).resolution, Resolution::kMissing);

  // The modification time tells apart two files of one size.
  FileSystemPaths fresh;
  writeFile(folder_ / "\xfe odd", "1");
  utimbuf times{1000000000, 1000000000};
  ASSERT_EQ(utime((folder_ / "\xfe odd").c_str(), &times), 0);
  KnownFacts old;
  old.size = 1;
  old.modifiedAt = 1000000000;
  const auto resolved = fresh.resolve(text, old);
  EXPECT_EQ(resolved.resolution, Resolution::kRecovered);
  EXPECT_EQ(resolved.bytes.toStdString(), folder_ / "\xfe odd");
}

TEST_F(FileSystemPathTest, ANameAndItsTwinWithAByteOrderMarkAreToldApartByWhatDolphinKnows) {
  writeFile(folder_ / "twin", "1");
  writeFile(folder_ / "\xef\xbb\xbftwin", "22");
  const QString text = asDolphinReadsIt("twin");
  ASSERT_EQ(text, asDolphinReadsIt("\xef\xbb\xbftwin"));
  FileSystemPaths paths;
  EXPECT_EQ(paths.resolve(text).resolution, Resolution::kAmbiguous);
  for (auto [size, name, resolution] : std::vector<std::tuple<qint64, std::string, Resolution>>{
           {1, "twin", Resolution::kExact}, {2, "\xef\xbb\xbftwin", Resolution::kRecovered}}) {
    KnownFacts facts;
    facts.size = size;
    const auto resolved = paths.resolve(text, facts);
    EXPECT_EQ(resolved.resolution, resolution) << size;
    EXPECT_EQ(resolved.bytes.toStdString(), folder_ / name) << size;
  }
}

TEST_F(FileSystemPathTest, WhatIsNotThereOrNotAbsoluteResolvesToNothing) {
  FileSystemPaths paths;
  EXPECT_EQ(paths.resolve(asDolphinReadsIt("\xff gone")).resolution, Resolution::kMissing);
  EXPECT_EQ(paths.resolve(asDolphinReadsIt("\xff gone/inside")).resolution, Resolution::kMissing);
  EXPECT_EQ(paths.resolve(asDolphinReadsIt("gone")).resolution, Resolution::kMissing);
  EXPECT_EQ(paths.resolve(QStringLiteral("relative/\uFFFD")).resolution, Resolution::kMissing);
  EXPECT_EQ(paths.resolve(QStringLiteral("/")).bytes.toStdString(), "/");
}

// The selection kept with a menu makes every item's bytes at an action, the items that read alike
// told apart by their entries; an item it cannot tell stops the whole action with a message that
// names it.
TEST_F(FileSystemPathTest, KeptItemsGiveEveryItemsBytesOrSayWhichOneCannotBeTold) {
  writeFile(folder_ / "plain", "");
  writeFile(folder_ / "\xff odd", "1");
  writeFile(folder_ / "\xfe odd", "22");  // reads as the one before; told apart by its size
  ASSERT_EQ(mkdir((folder_ / "\xe9t\xe9").c_str(), 0755), 0);
  writeFile(folder_ / "\xe9t\xe9/caf\xe9", "");
  KFileItemList list;
  const std::vector<std::string> names = {"\xfe odd", "plain", "\xe9t\xe9/caf\xe9", "\xff odd",
                                          "\xe9t\xe9"};
  for (const std::string& name : names) keep(list, name);
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back(folder_ / name);
  KeptItems items(list);
  // Read on Dolphin's thread at each action; the items are copied out once.
  items.readOnOwnThread();
  items.readOnOwnThread();
  EXPECT_EQ(items.paths(), expected);

  // Two names alike in everything an entry says; a file gone since it was listed; a remote item.
  writeFile(folder_ / "\xfd twin", "");
  writeFile(folder_ / "\xfc twin", "");
  utimbuf times{1000000000, 1000000000};
  ASSERT_EQ(utime((folder_ / "\xfd twin").c_str(), &times), 0);
  ASSERT_EQ(utime((folder_ / "\xfc twin").c_str(), &times), 0);
  struct Case {
    std::string name;
    const char* said;
  } cases[] = {
      {"\xfd twin", "more than one name in its folder reads like it"},
      {"\xff gone", "it is no longer in its folder"},
      {"", "local files only"},
  };
  for (const Case& c : cases) {
    KFileItemList list;
    keep(list, "plain");
    QString name = QStringLiteral("remote");
    if (c.name.empty()) {
      KIO::UDSEntry entry;
      entry.fastInsert(KIO::UDSEntry::UDS_NAME, name);
      list.push_back(KFileItem(entry, QUrl(QStringLiteral("sftp://host/remote"))));
    } else {
      keep(list, c.name);
      name = asDolphinReadsIt(c.name).section(QLatin1Char('/'), -1);
    }
    KeptItems one(list);
    one.readOnOwnThread();
    try {
      one.paths();
      ADD_FAILURE() << c.said;
    } catch (const trovik_plugin::SelectionProblem& problem) {
      const std::string message = problem.what();
      EXPECT_NE(message.find(c.said), std::string::npos) << message;
      EXPECT_NE(message.find("\u201c" + name.toStdString() + "\u201d"), std::string::npos)
          << message;
    }
  }
}

}  // namespace

// What a KIO item stands for in the local file system: its own file, the file behind it (a
// trashed or recent item's, from its entry), the trash's files/ folder for trash:/ itself, or
// nothing (a remote item, Recent's root).
TEST(DolphinLocalPath, EachKindOfItemGivesTheFileItStandsForOrNone) {
  const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QLatin1String("/Trash/files");
  struct Case {
    const char* url;
    QString localPath, targetUrl;  // the entry's UDS_LOCAL_PATH and UDS_TARGET_URL ("": none)
    QString expected;
  } cases[] = {
      {"file:///tmp/a%20b", {}, {}, "/tmp/a b"},
      {"trash:/it's%20a", trash + "/it's a", {}, trash + "/it's a"},
      {"trash:/", {}, {}, trash},
      {"recentlyused:/files/1", {}, "file:///tmp/r%20s", "/tmp/r s"},
      {"recentlyused:/", {}, {}, ""},
      {"sftp://127.0.0.1/home/x", {}, {}, ""},
      {"sftp://127.0.0.1/home/x", {}, "sftp://127.0.0.1/home/y", ""},
  };
  for (const Case& c : cases) {
    KIO::UDSEntry entry;
    if (!c.localPath.isEmpty()) entry.fastInsert(KIO::UDSEntry::UDS_LOCAL_PATH, c.localPath);
    if (!c.targetUrl.isEmpty()) entry.fastInsert(KIO::UDSEntry::UDS_TARGET_URL, c.targetUrl);
    EXPECT_EQ(trovik_dolphin::localPathOf(QUrl(QString::fromUtf8(c.url)), entry), c.expected)
        << c.url;
  }
}

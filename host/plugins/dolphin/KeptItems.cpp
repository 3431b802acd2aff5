/*
 * Turns kept items into paths in two stages: readOnOwnThread() copies URLs and entries out of the
 * shared list, and paths() works on those copies alone. For an item, localPathOf() picks the text,
 * factsOf() gathers what can tell like names apart, and FileSystemPaths finds the bytes. An item
 * that cannot be resolved ends paths() with the SelectionProblem that problemOf() words.
 */
#include "host/plugins/dolphin/KeptItems.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QStandardPaths>

namespace trovik_dolphin {

namespace {

QString nameOf(const QUrl& url, const KIO::UDSEntry& entry) {
  QString name = entry.stringValue(KIO::UDSEntry::UDS_NAME);
  return name.isEmpty() ? url.fileName() : name;
}

// The user's message, in the plugin's words (QCoreApplication::translate may be called from any
// thread).
trovik_plugin::SelectionProblem problem(const char* text, const QString& name) {
  return trovik_plugin::SelectionProblem(
      QCoreApplication::translate("TrovikDolphin", text).arg(name).toStdString());
}

}  // namespace

QString localPathOf(const QUrl& url, const KIO::UDSEntry& entry) {
  if (url.isLocalFile()) return url.toLocalFile();
  // The file behind a KIO URL: a trashed item's file under the trash's files/ folder, a recent
  // item's file, desktop:/'s.
  const QString local = entry.stringValue(KIO::UDSEntry::UDS_LOCAL_PATH);
  if (!local.isEmpty()) return local;
  // A missing field reads as an empty string, so the QUrl is empty, is no local file, and control
  // falls through.
  const QUrl target(entry.stringValue(KIO::UDSEntry::UDS_TARGET_URL));
  if (target.isLocalFile()) return target.toLocalFile();
  // The trash's root is its files/ folder.
  if (url.scheme() == QLatin1String("trash") && (url.path().isEmpty() || url.path() == "/")) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QLatin1String("/Trash/files");
  }
  // problemOf() relies on this empty result to tell "not local" from "gone".
  return {};
}

KnownFacts factsOf(const KIO::UDSEntry& entry) {
  KnownFacts facts;
  // Fields are tested first because numberValue() gives 0 for an absent one, which would pass for
  // a real size or time.
  if (entry.contains(KIO::UDSEntry::UDS_FILE_TYPE)) {
    facts.isDir = S_ISDIR(static_cast<mode_t>(entry.numberValue(KIO::UDSEntry::UDS_FILE_TYPE)));
  }
  // An unset isDir does not equal false, so an item of unknown kind gets no size either.
  if (facts.isDir == false && entry.contains(KIO::UDSEntry::UDS_SIZE)) {
    facts.size = entry.numberValue(KIO::UDSEntry::UDS_SIZE);
  }
  if (entry.contains(KIO::UDSEntry::UDS_MODIFICATION_TIME)) {
    facts.modifiedAt = entry.numberValue(KIO::UDSEntry::UDS_MODIFICATION_TIME);
  }
  return facts;
}

ResolvedPath resolve(FileSystemPaths& fileSystem, const QUrl& url, const KIO::UDSEntry& entry) {
  return fileSystem.resolve(localPathOf(url, entry), factsOf(entry));
}

trovik_plugin::SelectionProblem problemOf(Resolution resolution, const QUrl& url,
                                          const KIO::UDSEntry& entry) {
  // Comes before the resolution, which has no value for an item without a local path.
  if (localPathOf(url, entry).isEmpty()) {
    return problem("Trovik copies the paths of local files only; “%1” is not one.",
                   nameOf(url, entry));
  }
  if (resolution == Resolution::kAmbiguous) {
    return problem(
        "Trovik cannot copy “%1”: more than one name in its folder reads like it, and nothing "
        "tells which one this is.",
        nameOf(url, entry));
  }
  return problem("Trovik cannot copy “%1”: it is no longer in its folder.", nameOf(url, entry));
}

void KeptItems::readOnOwnThread() const {
  // A second call would append the items again: three would become six.
  if (read_) return;
  copied_.reserve(static_cast<std::size_t>(items_.size()));
  for (const KFileItem& item : items_) copied_.push_back({item.url(), item.entry()});
  read_ = true;
}

std::vector<std::string> KeptItems::paths() const {
  FileSystemPaths fileSystem;
  std::vector<std::string> paths;
  paths.reserve(copied_.size());
  for (const Item& item : copied_) {
    const ResolvedPath path = resolve(fileSystem, item.url, item.entry);
    // All or nothing: if the second of three items fails, the first one's path is dropped too.
    if (path.resolution != Resolution::kExact && path.resolution != Resolution::kRecovered) {
      throw problemOf(path.resolution, item.url, item.entry);
    }
    paths.emplace_back(path.bytes.constData(), static_cast<std::size_t>(path.bytes.size()));
  }
  return paths;
}

}  // namespace trovik_dolphin

/*
 * Finds the bytes of a path on disk from its decoded text by growing a set of candidate byte
 * paths, one component at a time. resolve extends the candidates, drops those that do not exist,
 * and compares the rest with the known facts only if several remain. Folder listings and existence
 * checks are cached in the object, so later paths reuse them and do not see changes made on disk
 * in between.
 */
#include "host/plugins/dolphin/FileSystemPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>

namespace trovik_dolphin {

namespace {

// Past this many names that read alike along one path, the path counts as ambiguous.
constexpr int kMaxCandidates = 64;

// lstat, so that a symbolic link whose target is gone still counts as a name.
bool exists(const QByteArray& path) {
  struct stat status;
  return lstat(path.constData(), &status) == 0;
}

// Compares the target of a link, or the link itself if the target cannot be reached. Facts that
// are not set rule nothing out, and a folder's size is ignored.
bool fits(const QByteArray& path, const KnownFacts& facts) {
  struct stat status;
  if (stat(path.constData(), &status) != 0 && lstat(path.constData(), &status) != 0) return false;
  bool dir = S_ISDIR(status.st_mode);
  if (facts.isDir && *facts.isDir != dir) return false;
  if (facts.size && !dir && *facts.size != static_cast<qint64>(status.st_size)) return false;
  if (facts.modifiedAt && *facts.modifiedAt != static_cast<qint64>(status.st_mtim.tv_sec))
    return false;
  return true;
}

}  // namespace

// A folder that cannot be opened is remembered as empty, so its names match nothing.
const QVector<FileSystemPaths::Entry>& FileSystemPaths::entriesOf(const QByteArray& folder) {
  auto found = folders_.find(folder);
  if (found != folders_.end()) return *found;
  QVector<Entry> entries;
  if (DIR* dir = opendir(folder.constData())) {
    while (const dirent* entry = readdir(dir)) {
      QByteArray name(entry->d_name);
      if (name == "." || name == "..") continue;
      entries.push_back({QFile::decodeName(name), name});
    }
    closedir(dir);
  }
  return *folders_.insert(folder, entries);
}

bool FileSystemPaths::existsOnce(const QByteArray& path) {
  auto found = exists_.find(path);
  if (found != exists_.end()) return *found;
  return *exists_.insert(path, exists(path));
}

ResolvedPath FileSystemPaths::resolve(const QString& path, const KnownFacts& facts) {
  if (!path.startsWith(QLatin1Char('/'))) return {};
  const QByteArray direct = QFile::encodeName(path);
  // The root has no components: the loop below would leave only the empty prefix, which lstat does
  // not find.
  if (path == QLatin1String("/")) return {Resolution::kExact, direct};

  // Every byte path that reads as `path`, component by component from the root. A component with
  // U+FFFD is looked for among its folder's names; one without may still have lost a byte order
  // mark at its start (Qt's UTF-8 decoding drops it), which one look tells.
  static const QByteArray kByteOrderMark("\xef\xbb\xbf");
  // The empty prefix stands for the root, so adding '/' and a name gives "/name" without a doubled
  // slash.
  QVector<QByteArray> candidates = {QByteArray()};
  const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (const QString& component : components) {
    QVector<QByteArray> next;
    if (!component.contains(QChar(QChar::ReplacementCharacter))) {
      const QByteArray bytes = QFile::encodeName(component);
      for (const QByteArray& prefix : candidates) {
        // Kept without a look at the disk; the check after the loop drops it if it does not exist.
        next.push_back(prefix + '/' + bytes);
        QByteArray marked = prefix + '/' + kByteOrderMark + bytes;
        if (existsOnce(marked)) next.push_back(std::move(marked));
      }
    } else {
      for (const QByteArray& prefix : candidates) {
        for (const Entry& entry : entriesOf(prefix.isEmpty() ? QByteArray("/") : prefix)) {
          if (entry.text == component) next.push_back(prefix + '/' + entry.bytes);
        }
      }
    }
    // Checked after each component, because candidates multiply: 10 readings of one folder name
    // with 7 matches in each make 70, which is past the limit.
    if (next.size() > kMaxCandidates) return {Resolution::kAmbiguous, {}};
    candidates = std::move(next);
    if (candidates.isEmpty()) return {};
  }

  QVector<QByteArray> found;
  for (const QByteArray& candidate : candidates) {
    if (existsOnce(candidate)) found.push_back(candidate);
  }
  // A single match is taken without asking the facts. With two files of 10 and 20 bytes and a
  // known size of 10, only the first stays; if neither fits, the path counts as missing.
  if (found.size() > 1) {
    QVector<QByteArray> fitting;
    for (const QByteArray& candidate : found) {
      if (fits(candidate, facts)) fitting.push_back(candidate);
    }
    found = std::move(fitting);
  }
  if (found.isEmpty()) return {};
  if (found.size() > 1) return {Resolution::kAmbiguous, {}};
  // Empty components were skipped above, so "/a//b" is found as "/a/b", differs from the direct
  // encoding and counts as recovered.
  const bool asRead = !path.contains(QChar(QChar::ReplacementCharacter)) && found.front() == direct;
  return {asRead ? Resolution::kExact : Resolution::kRecovered, found.front()};
}

}  // namespace trovik_dolphin

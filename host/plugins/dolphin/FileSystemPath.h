// A path as the bytes the file system has, from the text that Qt and KIO give for it.
//
// KIO reads a folder's names as text (QFile::decodeName): with a UTF-8 locale, every byte that is
// not UTF-8 becomes U+FFFD, and Dolphin's items carry only that text. QFile::encodeName of such a
// name names no file, or another one; and a byte order mark at the start of a name is dropped. A
// name with U+FFFD is looked up again in its folder, as bytes: the entries whose decoded name is
// that text; a name without it names its file, or the same with a byte order mark before it. When
// more than one of these exists, what Dolphin knows of the item (kind, size, modification time)
// picks it; a choice that stays open is an error, never a guess.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>
#include <optional>

namespace trovik_dolphin {

// What the file manager knows of an item besides its path, to tell apart names that read alike.
struct KnownFacts {
  std::optional<bool> isDir;
  std::optional<qint64> size;        // in bytes, for files
  std::optional<qint64> modifiedAt;  // seconds since the epoch
};

enum class Resolution {
  kExact,      // the text was the bytes
  kRecovered,  // the bytes were found again in the file system
  kAmbiguous,  // several names read as this text, and nothing known tells them apart
  kMissing,    // no name in the file system reads as this text
};

struct ResolvedPath {
  Resolution resolution = Resolution::kMissing;
  QByteArray bytes;  // the path (kExact, kRecovered)
};

// Resolves paths of one menu; keeps each folder it had to read, and what it learnt exists, for the
// paths after it.
class FileSystemPaths {
 public:
  // `path` is absolute, as QUrl::toLocalFile gives it.
  ResolvedPath resolve(const QString& path, const KnownFacts& facts = {});

 private:
  struct Entry {
    QString text;
    QByteArray bytes;
  };
  const QVector<Entry>& entriesOf(const QByteArray& folder);
  bool existsOnce(const QByteArray& path);
  QHash<QByteArray, QVector<Entry>> folders_;
  QHash<QByteArray, bool> exists_;
};

}  // namespace trovik_dolphin

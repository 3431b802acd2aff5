// Dolphin's selection kept for an action to come (KeptSelection): each item's URL and KIO entry,
// copied on Dolphin's main thread when the menu is made (two shared references an item: no path
// made, no file looked at), and made into the file system's paths (FileSystemPaths) only when an
// action needs them, on a worker thread. A menu of 100,000 files then costs Dolphin no lookups.
//
// The copies, not the KFileItems: an item's own getters may fill in what it lacks (a stat of the
// file) on whatever thread calls them, while Dolphin's thread reads the same shared item; a copied
// QUrl or UDSEntry is only ever read here, and Dolphin's changes detach from it.
#pragma once

#include <KIO/UDSEntry>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

#include "host/plugins/common/KeptSelection.h"
#include "host/plugins/dolphin/FileSystemPath.h"

namespace trovik_dolphin {

// The local path of an item as text: its URL's, or the local file behind a KIO URL (desktop:/);
// empty for an item with none.
QString localPathOf(const QUrl& url, const KIO::UDSEntry& entry);

// What the item's entry says of its kind, size and modification time (what is missing stays open).
KnownFacts factsOf(const KIO::UDSEntry& entry);

// The item's path as the file system's bytes (FileSystemPaths::resolve, with what its entry says).
ResolvedPath resolve(FileSystemPaths& fileSystem, const QUrl& url, const KIO::UDSEntry& entry);

// What tells the user why an item resolved to `resolution` has no path: not a local file, gone
// since it was listed, a name that reads like several.
trovik_plugin::SelectionProblem problemOf(Resolution resolution, const QUrl& url,
                                          const KIO::UDSEntry& entry);

class KeptItems : public trovik_plugin::KeptSelection {
 public:
  void reserve(std::size_t count) { items_.reserve(count); }
  void add(const QUrl& url, const KIO::UDSEntry& entry) { items_.push_back({url, entry}); }
  std::size_t size() const { return items_.size(); }

  // Any thread: resolves every item (their folders read once), in order.
  std::vector<std::string> paths() const override;

 private:
  struct Item {
    QUrl url;
    KIO::UDSEntry entry;
  };
  std::vector<Item> items_;
};

}  // namespace trovik_dolphin

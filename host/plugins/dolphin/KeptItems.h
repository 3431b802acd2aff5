// Dolphin's selection kept for an action to come (KeptSelection): Dolphin's own list of items,
// shared when the menu is made (one reference for the whole list: no item read, no path made, no
// file looked at); when an action is chosen, each item's URL and KIO entry copied out on Dolphin's
// thread; and those made into the file system's paths (FileSystemPaths) on a worker thread. A
// menu of 100,000 files then costs Dolphin neither lookups nor a pass over its items.
//
// The copies, not the KFileItems, cross to the worker: an item's own getters may fill in what it
// lacks (a stat of the file) on whatever thread calls them, while Dolphin's thread reads the same
// shared item; a copied QUrl or UDSEntry is only ever read there, and Dolphin's changes detach
// from it.
#pragma once

#include <KFileItem>
#include <KIO/UDSEntry>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

#include "host/plugins/common/KeptSelection.h"
#include "host/plugins/dolphin/FileSystemPath.h"

namespace trovik_dolphin {

// The local path of an item as text: its URL's, or the local file behind a KIO URL (its entry's
// local path or local target: trash:/, recentlyused:/, desktop:/), the trash's files/ folder for
// trash:/ itself; empty for an item with none (sftp:/, a search's or Recent's root).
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
  // Dolphin's thread: keeps the list as it is (a list shares its items).
  explicit KeptItems(KFileItemList items) : items_(std::move(items)) {}

  // Dolphin's thread, when an action is chosen: each item's URL and entry, copied once.
  void readOnOwnThread() const override;
  // Any thread, after readOnOwnThread(): resolves every item (their folders read once), in order.
  std::vector<std::string> paths() const override;

 private:
  struct Item {
    QUrl url;
    KIO::UDSEntry entry;
  };
  const KFileItemList items_;  // Dolphin's items: read on Dolphin's thread only
  // Written on Dolphin's thread before the first paths(), which the client starts after it; only
  // read from then on.
  mutable std::vector<Item> copied_;
  mutable bool read_ = false;
};

}  // namespace trovik_dolphin

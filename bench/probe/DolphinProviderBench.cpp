// Dolphin's side of a Trovik menu and copy, measured in a process of its own that plays Dolphin
// for the plugin: it loads the plugin from its file as KIO does (the module's KPluginFactory),
// lists N real files of a fresh folder as KIO's directory lister makes its items (a UDSEntry
// each: name, kind, size, time), asks the plugin for the items' actions, then triggers "Copy
// Path". It prints what every provider benchmark prints (ProviderBench.h; Qt runs GLib's main
// context here, so the main loop's gaps are measured as in the GTK file managers), which
// scripts/bench-provider.sh reads:
//   trovik-dolphin-provider-bench PLUGIN.so FILES MENUS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KIO/UDSEntry>
#include <KPluginFactory>
#include <QAction>
#include <QApplication>
#include <QPluginLoader>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/probe/ProviderBench.h"

namespace {

// `files` empty files in a fresh folder, listed as KIO lists them.
KFileItemList listedFiles(const std::string& folder, int files) {
  KFileItemList items;
  items.reserve(files);
  const QUrl folderUrl = QUrl::fromLocalFile(QString::fromStdString(folder));
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file %06d.txt", i);
    const std::string path = folder + "/" + name;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(path.c_str());
      std::exit(2);
    }
    close(fd);
    struct stat status {};
    stat(path.c_str(), &status);
    KIO::UDSEntry entry;
    entry.reserve(4);
    entry.fastInsert(KIO::UDSEntry::UDS_NAME, QString::fromLatin1(name));
    entry.fastInsert(KIO::UDSEntry::UDS_FILE_TYPE, status.st_mode & S_IFMT);
    entry.fastInsert(KIO::UDSEntry::UDS_SIZE, status.st_size);
    entry.fastInsert(KIO::UDSEntry::UDS_MODIFICATION_TIME, status.st_mtim.tv_sec);
    items.append(KFileItem(entry, folderUrl, true, true));
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PLUGIN.so FILES MENUS\n", argv[0]);
    return 2;
  }
  const int files = std::atoi(argv[2]), menus = std::atoi(argv[3]);
  QApplication app(argc, argv);
  QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
  auto* factory = qobject_cast<KPluginFactory*>(loader.instance());
  if (!factory) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], qPrintable(loader.errorString()));
    return 2;
  }
  QWidget window;
  window.resize(800, 600);
  window.show();
  auto* plugin = factory->create<KAbstractFileItemActionPlugin>(&window);
  if (!plugin) return 1;
  provider_bench::settle();

  char folder[] = "/tmp/trovik-dolphin-bench-XXXXXX";
  if (!mkdtemp(folder)) return 2;
  const KFileItemList items = listedFiles(folder, files);
  for (int m = 0; m < menus; ++m) {
    const KFileItemListProperties properties(items);
    long faults = provider_bench::minorFaults();
    double cpu = provider_bench::threadCpuMs();
    gint64 begin = g_get_monotonic_time();
    QList<QAction*> actions = plugin->actions(properties, &window);
    double ms = (g_get_monotonic_time() - begin) / 1000.0;
    std::printf("menu %.3f items=%d faults=%ld cpu=%.3f\n", ms, int(actions.size()),
                provider_bench::minorFaults() - faults, provider_bench::threadCpuMs() - cpu);
    std::fflush(stdout);
    std::printf("idle stall=%.3f\n", provider_bench::runLoop(3000));
    if (!actions.isEmpty()) {
      cpu = provider_bench::threadCpuMs();
      begin = g_get_monotonic_time();
      actions.front()->trigger();  // "Copy Path"
      ms = (g_get_monotonic_time() - begin) / 1000.0;
      cpu = provider_bench::threadCpuMs() - cpu;
      double stall = std::max(ms, provider_bench::runLoop(3000));
      std::printf("copy %.3f stall=%.3f cpu=%.3f\n", ms, stall, cpu);
      std::fflush(stdout);
    }
    provider_bench::runLoop(500);
  }
  std::filesystem::remove_all(folder);
  return 0;
}

/*
 * Turns PNG bytes into a file named by their hash, so equal icons share one file, also across
 * runs. A map kept for the life of the process remembers the outcome by full path, which spares
 * later calls the disk.
 */
#include "host/plugins/common/IconCache.h"

#include <gio/gio.h>

#include <map>
#include <mutex>

namespace trovik_plugin {

std::string iconFile(const std::string& png, const std::string& folder) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() <= 8 || png.compare(0, 8, kSignature, 8) != 0) return "";
  static std::mutex mutex;
  static std::map<std::string, std::string> written;  // file: "" (could not) or the file
  gchar* hash = g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(png.data()), png.size());
  // Half of the SHA-256's 64 hex digits, 128 bits, is the name.
  std::string name = std::string(hash, 32) + ".png";
  g_free(hash);
  gchar* dir = folder.empty() ? g_build_filename(g_get_user_cache_dir(), "trovik", "icons", nullptr)
                              : g_strdup(folder.c_str());
  gchar* path = g_build_filename(dir, name.c_str(), nullptr);
  std::string file = path;
  // Held through the test and the write, so that two threads with the same icon do not both write
  // it.
  std::lock_guard lock(mutex);
  auto found = written.find(file);
  if (found == written.end()) {
    bool ok = g_file_test(path, G_FILE_TEST_IS_REGULAR);
    if (!ok && g_mkdir_with_parents(dir, 0700) == 0)
      ok = g_file_set_contents(path, png.data(), static_cast<gssize>(png.size()), nullptr);
    // A failure is remembered as "" too, so it is not tried again in this process.
    found = written.emplace(file, ok ? file : "").first;
  }
  g_free(path);
  g_free(dir);
  return found->second;
}

}  // namespace trovik_plugin

#include "host/plugins/common/HostSettings.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace trovik_settings {

namespace {

// The most read of the file: far above any settings file, and a bound for the file manager's
// process, which reads it on its main thread.
constexpr off_t kMaxBytes = 1 << 20;

// The file's root dictionary (a new node the caller frees), or null when it holds none. Only a
// regular file is read (a FIFO put in its place would hold the reader), and no more than kMaxBytes.
plist_t readRoot(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  std::string bytes;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      info.st_size <= kMaxBytes) {
    bytes.resize(std::size_t(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    bytes.resize(got);
  }
  close(fd);
  plist_t root = nullptr;
  if (!bytes.empty()) plist_from_memory(bytes.data(), guint32(bytes.size()), &root);
  if (root && plist_get_node_type(root) != PLIST_DICT) {
    plist_free(root);
    root = nullptr;
  }
  return root;
}

// Writes `root` as XML in place of the file, atomically (a new file renamed over the old).
void writeRoot(plist_t root, const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  int made = g_mkdir_with_parents(folder, 0755);
  int error = errno;
  std::string folderName = folder;
  g_free(folder);
  if (made != 0) throw std::runtime_error("cannot create " + folderName + ": " + g_strerror(error));
  char* xml = nullptr;
  guint32 length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) throw std::runtime_error("the settings could not be written as a property list");
  GError* failure = nullptr;
  gboolean written = g_file_set_contents(path.c_str(), xml, length, &failure);
  plist_to_xml_free(xml);
  if (!written) {
    std::string why = failure->message;
    g_error_free(failure);
    throw std::runtime_error(why);
  }
}

void store(const char* key, plist_t value, const std::string& path) {
  plist_t root = readRoot(path);  // a damaged file is replaced by one holding this key
  if (!root) root = plist_new_dict();
  plist_dict_set_item(root, key, value);
  try {
    writeRoot(root, path);
  } catch (...) {
    plist_free(root);
    throw;
  }
  plist_free(root);
}

}  // namespace

std::string settingsPath() {
  std::string home;
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    home = found->pw_dir;
  else
    home = g_get_home_dir();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/Library/Application Support/Trovik/settings.plist";
}

std::optional<std::string> readString(const char* key, const std::string& file) {
  plist_t root = readRoot(file);
  if (!root) return std::nullopt;
  std::optional<std::string> value;
  plist_t node = plist_dict_get_item(root, key);
  if (node && plist_get_node_type(node) == PLIST_STRING) {
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (text) value = text;
    free(text);
  }
  plist_free(root);
  return value;
}

std::optional<bool> readBool(const char* key, const std::string& file) {
  plist_t root = readRoot(file);
  if (!root) return std::nullopt;
  std::optional<bool> value;
  plist_t node = plist_dict_get_item(root, key);
  if (node && plist_get_node_type(node) == PLIST_BOOLEAN) {
    uint8_t b = 0;
    plist_get_bool_val(node, &b);
    value = b != 0;
  }
  plist_free(root);
  return value;
}

std::string chordOf(const ToolbarShortcut& shortcut, const std::string& file) {
  return readString(shortcut.key, file).value_or(shortcut.defaultChord);
}

bool primarySelection(const std::string& file) {
  return readBool(kPrimarySelectionKey, file).value_or(false);
}

void writeString(const char* key, const std::string& value, const std::string& file) {
  store(key, plist_new_string(value.c_str()), file);
}

void writeBool(const char* key, bool value, const std::string& file) {
  store(key, plist_new_bool(value ? 1 : 0), file);
}

}  // namespace trovik_settings

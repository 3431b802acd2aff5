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

// How deep containers may nest before the file is not handed to libplist, whose readers recurse
// once per level: far above any settings file, far below what a file manager's stack holds.
constexpr int kMaxDepth = 64;

// Whether an XML property list nests its arrays and dictionaries no deeper than kMaxDepth (an
// over-estimate is fine: such a file is only read as holding nothing). Binary property lists are
// not taken at all: their objects may refer to each other without bound, and the settings
// writers write XML.
bool shallowXml(const std::string& bytes) {
  if (bytes.rfind("bplist", 0) == 0) return false;
  int depth = 0;
  for (std::size_t at = bytes.find('<'); at != std::string::npos; at = bytes.find('<', at + 1)) {
    const bool closing = bytes.compare(at, 2, "</") == 0;
    const std::size_t name = at + (closing ? 2 : 1);
    if (bytes.compare(name, 5, "array") != 0 && bytes.compare(name, 4, "dict") != 0) continue;
    const std::size_t end = bytes.find('>', name);
    if (end == std::string::npos) return false;
    if (closing) {
      --depth;
    } else if (bytes[end - 1] != '/' && ++depth > kMaxDepth) {
      return false;
    }
  }
  return true;
}

// What reading the file found: nothing there (no file, or an empty one), its root dictionary, or
// a file that is there but could not be read or taken in whole.
struct ReadRoot {
  plist_t root = nullptr;  // a new node the caller frees
  bool absent = false;
};

// The file's root dictionary. Only a regular file is read (a FIFO put in its place would hold the
// reader), and no more than kMaxBytes.
ReadRoot readFile(const std::string& path) {
  ReadRoot result;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.absent = errno == ENOENT;
    return result;
  }
  struct stat info {};
  std::string bytes;
  bool whole = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxBytes) {
    bytes.resize(std::size_t(info.st_size));
    std::size_t got = 0;
    whole = true;
    while (got < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        whole = false;
        break;
      }
      got += std::size_t(n);
    }
  }
  close(fd);
  if (whole && bytes.empty()) {
    result.absent = true;
    return result;
  }
  if (!whole || !shallowXml(bytes)) return result;
  plist_from_memory(bytes.data(), guint32(bytes.size()), &result.root);
  if (result.root && plist_get_node_type(result.root) != PLIST_DICT) {
    plist_free(result.root);
    result.root = nullptr;
  }
  return result;
}

plist_t readRoot(const std::string& path) {
  return readFile(path).root;
}

// The file a path names once its symbolic links are followed (a dotfile manager's link stays a
// link, and its target is what is written); the path itself when it names no link.
std::string linkTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    gchar* target = g_file_read_link(path.c_str(), nullptr);
    if (!target) return path;
    if (g_path_is_absolute(target)) {
      path = target;
    } else {
      gchar* folder = g_path_get_dirname(path.c_str());
      gchar* joined = g_build_filename(folder, target, nullptr);
      path = joined;
      g_free(joined);
      g_free(folder);
    }
    g_free(target);
  }
  throw std::runtime_error(path + ": too many levels of symbolic links");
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

void store(const char* key, plist_t value, const std::string& name) {
  std::string path;
  try {
    path = linkTarget(name);
  } catch (...) {
    plist_free(value);
    throw;
  }
  // A file that is there but cannot be read or taken in whole now (a read error, a binary or
  // deeply nested property list) is left as it is: writing would lose its other keys.
  ReadRoot read = readFile(path);
  if (!read.root && !read.absent) {
    plist_free(value);
    throw std::runtime_error(name + " was left as it was: it cannot be read as a settings file");
  }
  plist_t root = read.root ? read.root : plist_new_dict();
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

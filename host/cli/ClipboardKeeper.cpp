// trovik-clipboard-keeper: keeps a copy on the desktop's CLIPBOARD after the program that made it
// has gone, as xclip does. Reads the text on standard input, takes the CLIPBOARD through the
// gtk3-x11 backend's pasteboard, writes "owned\n" and closes standard output, then serves the text
// until another client takes the CLIPBOARD.
//
// It may serve for hours, so it holds nothing of its caller's: no file descriptor past the three
// standard ones (which end up on /dev/null) and no working folder (a mount it would keep busy).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/appkit/NSPasteboard.h"
#include "platform/appkit/backend/Backends.h"

namespace {

// Closes every descriptor above standard error that the caller left open.
void closeInheritedDescriptors() {
  if (close_range(3, ~0U, 0) == 0) return;
  // Kernels before 5.9: the open ones, as the process's fd folder lists them.
  std::vector<int> open;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      int fd = std::atoi(entry->d_name);
      if (fd > 2 && fd != dirfd(dir)) open.push_back(fd);
    }
    closedir(dir);
  }
  for (int fd : open) close(fd);
}

// Puts /dev/null in place of a standard descriptor.
void toDevNull(int fd, int flags) {
  int null = open("/dev/null", flags);
  if (null < 0) return;
  if (null != fd) {
    dup2(null, fd);
    close(null);
  }
}

}  // namespace

int main() {
  closeInheritedDescriptors();
  if (chdir("/") != 0) return 1;
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  toDevNull(STDIN_FILENO, O_RDONLY);  // the caller's pipe, read to its end
  std::string why;
  if (!appkit_backend::install("gtk3-x11", why)) {
    std::cerr << "trovik-clipboard-keeper: " << why << "\n";
    return 2;
  }
  auto pasteboard = NSPasteboard::generalPasteboard();
  pasteboard->clearContents();
  if (!pasteboard->setString(std::move(text), NSPasteboardTypeString) ||
      !appkit_backend::ownsClipboard()) {
    std::cerr << "trovik-clipboard-keeper: cannot take the CLIPBOARD\n";
    return 1;
  }
  std::fputs("owned\n", stdout);
  std::fflush(stdout);
  toDevNull(STDOUT_FILENO, O_WRONLY);  // the caller reads to the end of the pipe: close it
  appkit_backend::serveClipboardUntilTaken();
  return 0;
}

// trovik-clipboard-keeper: keeps a copy on the desktop's CLIPBOARD after the program that made it
// has gone, as xclip does. Reads the text on standard input, takes the CLIPBOARD through the
// desktop backend's pasteboard, writes "owned\n" and closes standard output, then serves the text
// until another client takes the CLIPBOARD.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/appkit/NSPasteboard.h"
#include "platform/appkit/backend/desktop/DesktopBackend.h"

int main() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::string why;
  if (!desktop_backend::install(why)) {
    std::cerr << "trovik-clipboard-keeper: " << why << "\n";
    return 2;
  }
  auto pasteboard = NSPasteboard::generalPasteboard();
  pasteboard->clearContents();
  if (!pasteboard->setString(std::move(text), NSPasteboardTypeString) ||
      !desktop_backend::ownsClipboard()) {
    std::cerr << "trovik-clipboard-keeper: cannot take the CLIPBOARD\n";
    return 1;
  }
  std::fputs("owned\n", stdout);
  std::fflush(stdout);
  std::fclose(stdout);
  desktop_backend::serveClipboardUntilTaken();
  return 0;
}

// trovik-host: runs the Trovik extension from a terminal, playing Finder and the containing
// application. See hostUsage() for the command line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "host/cli/Host.h"
#include "host/cli/WaylandSession.h"
#include "host/core/ClipboardHandover.h"
#include "platform/appkit/NSPasteboard.h"
#include "platform/appkit/backend/Backends.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"

namespace {

// The extension bundle sits next to the program, as the build lays it out. Until the host sets
// one, the main bundle is the program's own folder.
std::string programFolder() {
  static const std::string folder = NSBundle::mainBundle()->bundlePath();
  return folder;
}

// Writes the whole file; false when any part of it (the closing included) failed. A large text
// goes out 1 MiB at a time, straight from the pasteboard's string: the page cache sizes its pages
// by the write, and one write of 58 MB takes 2 MiB pages, which after a few idle seconds cost
// the kernel seven times what pages of 1 MiB do on a virtual machine that hands free memory back
// to its host (the whole write 95 to 130 ms, in pieces 12 ms). A regular file that is there
// already is written over in place and then cut to the new length, rather than emptied first: its
// pages in the page cache are reused instead of freed and made again, and the file system does not
// force the new blocks out at the close as it does for a file emptied and written again (58 MB
// over the last copy's text: 22 ms emptied first, 6 ms in place).
bool writeAll(const std::string& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat status {};
  bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  bool written = true;
  for (std::size_t at = 0; written && at < bytes.size();) {
    ssize_t wrote = ::write(fd, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    if (wrote > 0) {
      at += static_cast<std::size_t>(wrote);
    } else {
      written = wrote < 0 && errno == EINTR;
    }
  }
  if (written && regular) written = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  return ::close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<HostOptions> options;
  try {
    options = parseHostOptions(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "trovik-host: " << error.what() << "\n";
    return 2;
  }
  if (!options) {
    std::cout << hostUsage();
    return 0;
  }
  // What the output needs; the rest of the options (the selection may be large) moves into the
  // host.
  const bool json = options->json;
  const std::optional<std::string> pasteboardOut = options->pasteboardOut;
  const std::optional<std::string> hudPng = options->hudPng;
  const bool desktop = options->desktop;
  const std::string folder = programFolder();
  try {
    Host host(std::move(*options), folder + "/Trovik.appex");
    HostReport report = host.run();
    if (json) {
      writeReportJSON(report, stdout);
    } else {
      writeReportText(report, stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::cerr << "trovik-host: cannot write the report to standard output\n";
      return 1;
    }
    if (pasteboardOut) {
      const std::shared_ptr<const std::string>& text = report.pasteboardString;
      if (!writeAll(*pasteboardOut, text ? std::string_view(*text) : std::string_view())) {
        std::cerr << "trovik-host: cannot write " << *pasteboardOut << "\n";
        return 1;
      }
    }
    if (hudPng) {
      if (report.huds.empty()) {
        std::cerr << "trovik-host: no HUD was shown, so there is nothing for --hud-png\n";
      } else if (!writeAll(*hudPng, report.huds.back()->renderPNG(2).bytes)) {
        std::cerr << "trovik-host: cannot write " << *hudPng << "\n";
        return 1;
      }
    }
    if (desktop && appkit_backend::ownsClipboard() && report.pasteboardString) {
      // The copy stays on the CLIPBOARD after we are gone.
      std::string why;
      if (!handOverClipboard(folder + "/trovik-clipboard-keeper", *report.pasteboardString, why)) {
        std::cerr << "trovik-host: the copy leaves the CLIPBOARD with this program: " << why
                  << "\n";
      }
      // Under Xwayland: never let the copy pass for one that Wayland clients see when they do not.
      if (std::optional<std::string> notice = waylandMissesXCopies())
        std::cerr << "trovik-host: " << *notice << "\n";
    }
    // Everything is written: leave without taking apart what a large selection built up.
    std::_Exit(report.error ? 1 : 0);
  } catch (const UsageError& error) {
    std::cerr << "trovik-host: " << error.what() << "\n";
    return 2;
  } catch (const NSError& error) {
    std::cerr << "trovik-host: " << error.domain() << " " << error.code() << ": " << error.what()
              << "\n";
    return 1;
  } catch (const std::exception& error) {
    std::cerr << "trovik-host: " << error.what() << "\n";
    return 1;
  }
}

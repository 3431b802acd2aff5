// trovik-host: runs the Trovik extension from a terminal, playing Finder and the containing
// application. See hostUsage() for the command line.

#include <cstdio>
#include <fstream>
#include <iostream>

#include "host/Host.h"
#include "platform/appkit/NSPasteboard.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"

namespace {

// The extension bundle sits next to the program, as the build lays it out. Until the host sets
// one, the main bundle is the program's own folder.
std::string bundleNextToProgram() { return NSBundle::mainBundle()->bundlePath() + "/Trovik.appex"; }

bool writeAll(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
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
  try {
    Host host(*options, bundleNextToProgram());
    HostReport report = host.run();
    std::cout << (options->json ? reportJSON(report) : reportText(report));
    if (options->pasteboardOut) {
      auto text = NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
      if (!writeAll(*options->pasteboardOut, text.value_or(""))) {
        std::cerr << "trovik-host: cannot write " << *options->pasteboardOut << "\n";
        return 1;
      }
    }
    if (options->hudPng) {
      if (report.huds.empty()) {
        std::cerr << "trovik-host: no HUD was shown, so there is nothing for --hud-png\n";
      } else if (!writeAll(*options->hudPng, report.huds.back()->renderPNG(2).bytes)) {
        std::cerr << "trovik-host: cannot write " << *options->hudPng << "\n";
        return 1;
      }
    }
    return report.error ? 1 : 0;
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

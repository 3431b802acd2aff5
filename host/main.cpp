// trovik-host: runs the Trovik extension from a terminal, playing Finder and the containing
// application. See hostUsage() for the command line.

#include <cstdio>
#include <cstdlib>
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
std::string bundleNextToProgram() {
  return NSBundle::mainBundle()->bundlePath() + "/Trovik.appex";
}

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
  // What the output needs; the rest of the options (the selection may be large) moves into the
  // host.
  const bool json = options->json;
  const std::optional<std::string> pasteboardOut = options->pasteboardOut;
  const std::optional<std::string> hudPng = options->hudPng;
  try {
    Host host(std::move(*options), bundleNextToProgram());
    HostReport report = host.run();
    if (json) {
      writeReportJSON(report, stdout);
    } else {
      writeReportText(report, stdout);
    }
    if (pasteboardOut) {
      if (!writeAll(*pasteboardOut, report.pasteboardString.value_or(""))) {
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
    // Everything is written: leave without taking apart what a large selection built up.
    std::fflush(stdout);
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

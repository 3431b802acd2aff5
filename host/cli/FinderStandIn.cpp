/*
 * Registers a handler that answers every script sent to Finder with the same list, whatever the
 * script's text, from copies taken at registration.
 */
#include "host/cli/FinderStandIn.h"

#include "platform/applescript/NSAppleScript.h"

void installFinderStandIn(std::vector<std::string> selection,
                          std::optional<std::string> insertion) {
  AppleEventSystem::registerApplication(
      "Finder", "com.apple.finder", [selection, insertion](const std::string&) {
        auto list = NSAppleEventDescriptor::listDescriptor();
        if (!selection.empty()) {
          for (const std::string& path : selection) {
            // Index 0 appends, as descriptor lists count from 1, so the paths keep their order.
            list->insertDescriptor(NSAppleEventDescriptor::descriptorWithString(path), 0);
          }
        } else if (insertion) {
          list->insertDescriptor(NSAppleEventDescriptor::descriptorWithString(*insertion), 0);
        }
        return AppleEventReply{list, std::nullopt};
      });
}

/*
 * Runs one host command against the loaded extension and gathers the outcome in a report.
 * Construction picks a desktop backend, configures the simulated desktop unless the real one is
 * asked for, sets up the Finder and Apple-event answers, and loads the extension last. A run then
 * dispatches on the command's type to the matching perform overload, drains the main queue and
 * only then collects the windows and the pasteboard text. Requests share one fixed selection, and
 * windows reach the report through a list that an observer fills.
 */
#include "host/cli/Host.h"

#include <filesystem>
#include <fstream>

#include "host/cli/FinderStandIn.h"
#include "platform/appkit/AppKit.h"
#include "platform/appkit/backend/Backends.h"
#include "platform/appkit/backend/memory/SimulatedDesktop.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"

namespace {

// Relative paths are taken against the current directory, as a file URL takes them.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  return std::string(NSURL::fileURLWithPath(path, false).path());
}

// The Apple-event targets the sandbox lets the extension reach, from its entitlements; no
// restriction for an extension that is not sandboxed.
std::optional<std::set<std::string>> sandboxTargets(const std::string& bundlePath) {
  auto data = NSData::dataWithContentsOfURL(
      NSURL::fileURLWithPath(bundlePath + "/Contents/Trovik.entitlements", false));
  // No entitlements file counts as no sandbox, whereas one that fails to parse ends in the catch
  // below with an empty set: restricted, with no target listed.
  if (!data) return std::nullopt;
  try {
    PlistValue root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr);
    const NSDictionary* entitlements = root.dictionaryValue();
    if (!entitlements) return std::nullopt;
    auto sandbox = entitlements->find("com.apple.security.app-sandbox");
    if (sandbox == entitlements->end() || sandbox->second.boolValue() != true) return std::nullopt;
    std::set<std::string> targets;
    auto exception = entitlements->find("com.apple.security.temporary-exception.apple-events");
    if (exception != entitlements->end()) {
      // The value may be one string or an array; array items that are not strings are skipped, and
      // the set merges repeats.
      if (auto* one = exception->second.stringValue()) targets.insert(*one);
      if (auto* list = exception->second.get<NSArray>()) {
        for (const PlistValue& item : *list) {
          if (auto* name = item.stringValue()) targets.insert(*name);
        }
      }
    }
    return targets;
  } catch (const NSError&) {
    return std::set<std::string>{};
  }
}

}  // namespace

// takeSelection empties options.select before the rest moves into options_. This works because
// members are initialised in declaration order and the class declares selection_ first; swapping
// those declarations would build the selection from moved-from options.
Host::Host(HostOptions options, const std::string& bundlePath)
    : selection_(takeSelection(options)),
      options_(std::move(options)),
      shown_(std::make_shared<std::vector<std::shared_ptr<NSWindow>>>()) {
  // With --desktop the display's screens, pointer, keys and clock; windows and the CLIPBOARD are
  // real. Otherwise the desktop is simulated, as the options say.
  std::string why;
  if (!appkit_backend::install(options_.desktop ? "gtk3-x11" : "memory", why)) {
    throw UsageError(options_.desktop ? "--desktop: " + why : why);
  }
  if (!options_.desktop) simulateDesktop();
  loadExtension(bundlePath);
}

void Host::simulateDesktop() {
  DispatchQueue& queue = DispatchQueue::main();
  if (options_.realTime) {
    queue.useRealClock();
  } else {
    queue.useVirtualClock();
  }
  // Without --screen the desktop keeps its own default screen.
  if (options_.noScreens || !options_.screens.empty()) {
    // With noScreens this list stays empty and is still handed over, in place of the default
    // screen.
    std::vector<ScreenRecord> screens;
    for (const ScreenOption& s : options_.screens) screens.push_back({s.frame, s.visibleFrame});
    SimulatedDesktop::setScreens(screens);
  }
  // Read after setScreens so that the default pointer position follows the configured screen: a
  // frame of 0,0,1000,800 gives 500,400. Without a screen it falls back to the origin.
  auto mainScreen = NSScreen::mainScreen();
  NSPoint centre = mainScreen ? NSMakePoint(CGRectGetMidX(mainScreen->frame()),
                                            CGRectGetMidY(mainScreen->frame()))
                              : NSMakePoint(0, 0);
  SimulatedDesktop::setMouseLocation(options_.mouse.value_or(centre));
  NSEventModifierFlags flags = 0;
  if (options_.option) flags |= NSEventModifierFlagOption;
  if (options_.shift) flags |= NSEventModifierFlagShift;
  if (options_.command) flags |= NSEventModifierFlagCommand;
  if (options_.control) flags |= NSEventModifierFlagControl;
  SimulatedDesktop::setModifierFlags(flags);
}

void Host::loadExtension(const std::string& bundlePath) {
  if (options_.userHome) posix::UserDatabase::useEntryWithHome(absolutePath(*options_.userHome));
  installFinderStandIn(options_.finderSelect, options_.finderInsertion);
  AppleEventSystem::setAutomationDecision(options_.automationDecision);
  AppleEventSystem::setSandboxTargets(sandboxTargets(bundlePath));

  // The observer holds its own reference to the list and not to the Host, so it stays valid even
  // if it is called after the Host is gone.
  auto shown = shown_;
  NSWindow::setOrderFrontObserver(
      [shown](const std::shared_ptr<NSWindow>& window) { shown->push_back(window); });

  // Constructed last, so that code running while the extension loads already meets the settings
  // above.
  extension_ = std::make_unique<ExtensionHost>(bundlePath);
}

FIFinderSyncRequest Host::takeSelection(HostOptions& options) {
  FIFinderSyncRequest selection;
  // With nothing selected, selectedItemURLs keeps its default value instead of pointing to an
  // empty list.
  if (!options.select.empty()) {
    selection.selectedItemURLs =
        std::make_shared<const std::vector<NSURL>>(std::move(options.select));
  }
  selection.targetedURL = options.target;
  return selection;
}

std::shared_ptr<NSMenu> Host::askForMenu(long kind) {
  return extension_->menu(kind, selection_);
}

void Host::perform(const host_command::Menu& menu, HostReport& report) {
  report.menuAsked = true;
  report.menu = askForMenu(menu.kind);
}

void Host::perform(const host_command::Choose& choose, HostReport& report) {
  report.menuAsked = true;
  report.menu = askForMenu(FIMenuKindContextualMenuForItems);
  std::shared_ptr<NSMenu> level = report.menu;
  std::shared_ptr<NSMenuItem> chosen;
  // Each title is looked up one level deeper: for "A/B", A in the top menu, then B in A's submenu.
  // An item without a submenu gives an empty level, so the next title throws. Where titles repeat
  // within a level the last match wins, as the scan does not stop early.
  for (const std::string& title : choose.titles) {
    if (chosen) level = chosen->submenu();
    chosen = nullptr;
    for (const auto& item :
         level ? level->itemArray() : std::vector<std::shared_ptr<NSMenuItem>>{}) {
      if (item->title() == title) chosen = item;
    }
    if (!chosen) throw UsageError("choose: the menu has no item \"" + title + "\"");
  }
  // chosen is not null here, since titlePath yields at least one title even for empty text.
  if (!chosen->action()) throw UsageError("choose: \"" + chosen->title() + "\" has no action");
  extension_->deliver(chosen, selection_);
}

void Host::perform(const host_command::Action& action, HostReport&) {
  if (!extension()->respondsToSelector(action.selector)) {
    throw UsageError("action: the extension has no action \"" + action.selector + "\"");
  }
  ExtensionHost::request(selection_,
                         [&] { extension()->performSelector(action.selector, nullptr); });
}

void Host::perform(const host_command::Toolbar&, HostReport& report) {
  ExtensionHost::request(selection_, [&] {
    report.toolbar =
        HostReport::Toolbar{extension()->toolbarItemName(), extension()->toolbarItemToolTip()};
  });
}

void Host::perform(const host_command::ToolbarImage& toolbarImage, HostReport& report) {
  std::shared_ptr<NSImage> image;
  // The closure fills a local that is read right afterwards, so this relies on request returning
  // only once the closure has run.
  ExtensionHost::request(selection_, [&] { image = extension()->toolbarItemImage(); });
  std::filesystem::create_directories(toolbarImage.folder);
  for (const auto& rep :
       image ? image->representations() : std::vector<std::shared_ptr<NSImageRep>>{}) {
    auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep);
    if (!bitmap) continue;
    // Named by pixel width, so a 36-pixel bitmap becomes toolbar-36.png and a second one of that
    // width would take the same name.
    std::string file =
        toolbarImage.folder + "/toolbar-" + std::to_string(bitmap->pixelsWide()) + ".png";
    bitmap->representationUsingType(NSBitmapImageFileTypePNG)
        .writeToURL(NSURL::fileURLWithPath(absolutePath(file), false), NSDataWritingAtomic);
    report.toolbarImageFiles.push_back(file);
  }
}

void Host::perform(const host_command::SettingsGet&, HostReport& report) {
  report.settings = HostReport::Settings{std::string(CopyPreferences::fileURL().path()),
                                         CopyPreferences::defaultCopyIsShell()};
}

void Host::perform(const host_command::SettingsSetShell& setShell, HostReport& report) {
  try {
    CopyPreferences::setDefaultCopyIsShell(setShell.value);
  } catch (const NSError& error) {
    report.error = HostReport::Error{error.domain(), error.code(),
                                     settingsWriteFailureText(error, *NSBundle::mainBundle())};
  }
  // Read back even after a failed write, so the report shows the setting in force beside the
  // error.
  perform(host_command::SettingsGet{}, report);
}

HostReport Host::run() {
  HostReport report;
  std::visit([&](const auto& command) { perform(command, report); }, options_.what);
  // Must come before the results are collected, as work still queued can show windows or change
  // the pasteboard.
  DispatchQueue::main().runUntilIdle();
  report.huds = *shown_;
  report.pasteboardString =
      NSPasteboard::generalPasteboard()->sharedStringForType(NSPasteboardTypeString);
  return report;
}

/*
 * Sets up a simulated desktop for one run, loads the extension's principal class by name and
 * carries out one command against it, gathering the outcome in a HostReport. The constructor puts
 * the clock, screens, pointer, keys, Finder and sandbox in place before it makes the extension, so
 * that the extension's own constructor already meets them. Menus, actions and toolbar queries then
 * go through onHostThread, which gives each request a thread of its own and waits for it. run
 * drains the main queue before it reads the windows and the pasteboard, so that work the extension
 * queued there is part of the report.
 */
#include "host/Host.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/FinderStandIn.h"
#include "platform/appkit/AppKit.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Foundation.h"
#include "platform/foundation/NSClassRegistry.h"
#include "prefs/CopyPreferences.h"

namespace {

// Relative paths are taken against the current directory, as a file URL takes them.
std::string absolutePath(const std::string& path) {
  // The front is tested only after the path is known not to be empty; an empty one goes on to the
  // URL.
  if (!path.empty() && path.front() == '/') return path;
  return NSURL::fileURLWithPath(path, false).path();
}

// A file URL for a path as given; one that ends in "/" is sent as a folder's URL. (What the
// extension reads, the URL's path, is the same either way, so the host does not ask the file
// system.)
NSURL fileURL(const std::string& given) {
  // "docs/" makes a folder's URL and "docs" a file's; an empty path counts as a file, and its last
  // character is not looked at.
  return NSURL::fileURLWithPath(given, !given.empty() && given.back() == '/');
}

// The Apple-event targets the sandbox lets the extension reach, from its entitlements; no
// restriction for an extension that is not sandboxed.
std::optional<std::set<std::string>> sandboxTargets(const std::string& bundlePath) {
  auto data = NSData::dataWithContentsOfURL(
      NSURL::fileURLWithPath(bundlePath + "/Contents/Trovik.entitlements", false));
  // The result has three meanings: nullopt is no restriction, a set with names allows those
  // targets, and an empty set allows none. A bundle without an entitlements file is unrestricted.
  if (!data) return std::nullopt;
  try {
    PlistValue root = NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr);
    const NSDictionary* entitlements = root.dictionaryValue();
    if (!entitlements) return std::nullopt;
    auto sandbox = entitlements->find("com.apple.security.app-sandbox");
    // A missing sandbox key, or one whose value is not true, means the extension is not sandboxed,
    // whatever exceptions the file lists.
    if (sandbox == entitlements->end() || sandbox->second.boolValue() != true) return std::nullopt;
    std::set<std::string> targets;
    auto exception = entitlements->find("com.apple.security.temporary-exception.apple-events");
    if (exception != entitlements->end()) {
      // The exception may be a single string or an array of strings; array items of another type
      // are passed over.
      if (auto* one = exception->second.stringValue()) targets.insert(*one);
      if (auto* list = exception->second.get<NSArray>()) {
        for (const PlistValue& item : *list) {
          if (auto* name = item.stringValue()) targets.insert(*name);
        }
      }
    }
    return targets;
  } catch (const NSError&) {
    // Entitlements that cannot be parsed give the strictest answer, no targets, and not the
    // unrestricted nullopt of a missing file.
    return std::set<std::string>{};
  }
}

long menuKind(const std::string& word) {
  if (word == "items") return FIMenuKindContextualMenuForItems;
  if (word == "container") return FIMenuKindContextualMenuForContainer;
  if (word == "sidebar") return FIMenuKindContextualMenuForSidebar;
  if (word == "toolbar") return FIMenuKindToolbarItemMenu;
  long value = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The number must fill the whole word: "12" and "-1" pass, while "12x" stops before the x and is
  // refused, as is a value too large for a long. Numbers that match no known kind are let through
  // to the extension.
  if (ec != std::errc() || ptr != word.data() + word.size() || word.empty()) {
    throw UsageError("menu: KIND must be items, container, sidebar, toolbar or a number, not \"" +
                     word + "\"");
  }
  return value;
}

}  // namespace

Host::Host(HostOptions options, const std::string& bundlePath)
    : options_(std::move(options)),
      shown_(std::make_shared<std::vector<std::shared_ptr<NSWindow>>>()) {
  DispatchQueue& queue = DispatchQueue::main();
  if (options_.realTime) {
    queue.useRealClock();
  } else {
    queue.useVirtualClock();
  }

  // Without --screen the desktop keeps its own default screen.
  if (options_.noScreens || !options_.screens.empty()) {
    // With noScreens and no screen given, the list stays empty and replaces the default, leaving a
    // desktop without screens.
    std::vector<std::shared_ptr<NSScreen>> screens;
    for (const ScreenOption& s : options_.screens) {
      screens.push_back(std::make_shared<NSScreen>(s.frame, s.visibleFrame));
    }
    NSScreen::setScreens(screens);
  }
  // Read after setScreens, so the default pointer position is the middle of the screen just set: a
  // 1440 by 900 frame at the origin gives (720, 450). Without a screen it is (0, 0).
  auto mainScreen = NSScreen::mainScreen();
  NSPoint centre = mainScreen ? NSMakePoint(CGRectGetMidX(mainScreen->frame()),
                                            CGRectGetMidY(mainScreen->frame()))
                              : NSMakePoint(0, 0);
  NSEvent::setMouseLocation(options_.mouse.value_or(centre));
  NSEventModifierFlags flags = 0;
  if (options_.option) flags |= NSEventModifierFlagOption;
  if (options_.shift) flags |= NSEventModifierFlagShift;
  if (options_.command) flags |= NSEventModifierFlagCommand;
  if (options_.control) flags |= NSEventModifierFlagControl;
  NSEvent::setModifierFlags(flags);

  if (options_.userHome) posix::UserDatabase::useEntryWithHome(absolutePath(*options_.userHome));
  installFinderStandIn(options_.finderSelect, options_.finderInsertion);
  AppleEventSystem::setAutomationDecision(options_.automationDecision);
  AppleEventSystem::setSandboxTargets(sandboxTargets(bundlePath));

  // The observer holds its own reference to the list and not to this Host, so it stays valid
  // however long the window class keeps it.
  auto shown = shown_;
  NSWindow::setOrderFrontObserver(
      [shown](const std::shared_ptr<NSWindow>& window) { shown->push_back(window); });

  // Load the extension as the platform does: the bundle's principal class, by name.
  NSBundle::setMainBundlePath(bundlePath);
  NSDictionary info = NSBundle::mainBundle()->infoDictionary();
  std::string principal;
  if (auto ext = info.find("NSExtension"); ext != info.end() && ext->second.dictionaryValue()) {
    const NSDictionary& attributes = *ext->second.dictionaryValue();
    auto name = attributes.find("NSExtensionPrincipalClass");
    if (name != attributes.end() && name->second.stringValue())
      principal = *name->second.stringValue();
  }
  if (principal.empty()) {
    throw std::runtime_error("no principal class in " + bundlePath + "/Contents/Info.plist");
  }
  std::optional<Class> type = NSClassFromString(principal);
  if (!type) throw std::runtime_error("no class named \"" + principal + "\" is registered");
  // The extension is made under an empty request on a host thread, like later calls, so its
  // constructor may use the controller. An exception from it comes out here; a class of another
  // kind makes the cast give null, which the next line reports.
  onHostThread({}, [&] { extension_ = std::dynamic_pointer_cast<FIFinderSync>(type->make()); });
  if (!extension_) throw std::runtime_error("\"" + principal + "\" is not a Finder Sync extension");
}

FIFinderSyncRequest Host::selection() {
  // Made once, from the paths given (which are not needed afterwards); each request gets a copy.
  if (!selection_) {
    // The emplaced value marks the work as done. Later calls must not build it again, since the
    // paths in options_ are gone by then. The list of items stays unset, not empty, when no path
    // was given.
    selection_.emplace();
    if (!options_.select.empty()) {
      selection_->selectedItemURLs.emplace();
      selection_->selectedItemURLs->reserve(options_.select.size());
      for (std::string& path : options_.select) {
        selection_->selectedItemURLs->push_back(fileURL(path));
        // Swapping with a temporary frees the path's memory at once, where clear() could keep it,
        // so a long selection is not held twice in full.
        std::string().swap(path);
      }
      std::vector<std::string>().swap(options_.select);
    }
    if (options_.target) selection_->targetedURL = fileURL(*options_.target);
  }
  return *selection_;
}

// An exception that left the thread's function would end the process, so it is stored, and
// rethrown in the caller after the join. endRequest therefore runs on failure too. The join also
// lets callers capture their locals by reference.
void Host::onHostThread(FIFinderSyncRequest request, const std::function<void()>& call) const {
  std::exception_ptr failure;
  std::thread thread([&] {
    FIFinderSyncController::beginRequest(std::move(request));
    try {
      call();
    } catch (...) {
      failure = std::current_exception();
    }
    FIFinderSyncController::endRequest();
  });
  thread.join();
  if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<NSMenu> Host::askForMenu(long kind) {
  std::shared_ptr<NSMenu> menu;
  onHostThread(selection(),
               [&] { menu = extension_->menuForMenuKind(static_cast<FIMenuKind>(kind)); });
  return menu;
}

HostReport Host::run() {
  HostReport report;
  const std::vector<std::string>& words = options_.command_;
  const std::string& command = words.at(0);

  // Set apart from the menu itself, because the extension may answer a request with a null menu.
  report.menuAsked = command == "menu" || command == "choose";
  if (command == "menu") {
    report.menu = askForMenu(menuKind(words[1]));
  } else if (command == "choose") {
    report.menu = askForMenu(FIMenuKindContextualMenuForItems);
    std::shared_ptr<NSMenu> level = report.menu;
    std::shared_ptr<NSMenuItem> chosen;
    std::string rest = words[1];
    // Walks down one level for each part of the path. For "A/B" the first round finds A, takes its
    // submenu and leaves "B"; the second finds B, sees no slash and stops with B chosen.
    while (true) {
      std::size_t slash = rest.find('/');
      std::string title = rest.substr(0, slash);
      chosen = nullptr;
      for (const auto& item :
           level ? level->itemArray() : std::vector<std::shared_ptr<NSMenuItem>>{}) {
        // There is no break, so among items of equal title the last one is chosen.
        if (item->title() == title) chosen = item;
      }
      if (!chosen) throw UsageError("choose: the menu has no item \"" + title + "\"");
      if (slash == std::string::npos) break;
      // An item without a submenu makes level null; the next round then finds no items and reports
      // the title as missing.
      level = chosen->submenu();
      rest = rest.substr(slash + 1);
    }
    if (!chosen->action()) throw UsageError("choose: \"" + words[1] + "\" has no action");
    onHostThread(selection(), [&] { extension_->performSelector(*chosen->action(), chosen); });
  } else if (command == "action") {
    if (!extension_->respondsToSelector(words[1])) {
      throw UsageError("action: the extension has no action \"" + words[1] + "\"");
    }
    onHostThread(selection(), [&] { extension_->performSelector(words[1], nullptr); });
  } else if (command == "toolbar") {
    onHostThread(selection(), [&] {
      report.toolbar =
          HostReport::Toolbar{extension_->toolbarItemName(), extension_->toolbarItemToolTip()};
    });
  } else if (command == "toolbar-image") {
    std::shared_ptr<NSImage> image;
    onHostThread(selection(), [&] { image = extension_->toolbarItemImage(); });
    std::filesystem::create_directories(words[1]);
    for (const auto& rep :
         image ? image->representations() : std::vector<std::shared_ptr<NSImageRep>>{}) {
      auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(rep);
      if (!bitmap) continue;
      // Named by pixel width, so widths of 18, 36 and 54 give three separate files.
      std::string file = words[1] + "/toolbar-" + std::to_string(bitmap->pixelsWide()) + ".png";
      bitmap->representationUsingType(NSBitmapImageFileTypePNG)
          .writeToURL(NSURL::fileURLWithPath(absolutePath(file), false), NSDataWritingAtomic);
      report.toolbarImageFiles.push_back(file);
    }
  } else if (command == "settings") {
    if (words[1] == "set-shell") {
      try {
        CopyPreferences::setDefaultCopyIsShell(words[2] == "true");
      } catch (const NSError& error) {
        // A failed write goes into the report instead of ending the run; the settings are read
        // back below in either case, so the report shows the value in force.
        report.error =
            HostReport::Error{error.domain(), error.code(), error.localizedDescription()};
      }
    }
    report.settings = HostReport::Settings{CopyPreferences::fileURL().path(),
                                           CopyPreferences::defaultCopyIsShell()};
  }

  DispatchQueue::main().runUntilIdle();
  report.huds = *shown_;
  report.pasteboardString =
      NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
  return report;
}

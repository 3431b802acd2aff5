// The extension as the host sees it: one FinderSync instance, requests made on a thread that is
// not the main thread, the main queue on the virtual clock, a Finder that answers the script as
// the test says, and a home directory of the test's own.
#pragma once

#include <functional>

#include "extension/FinderSync.h"
#include "host/core/ExtensionHost.h"
#include "hud/HUDContent.h"
#include "platform/appkit/AppKit.h"
#include "platform/applescript/NSAppleScript.h"
#include "platform/foundation/Foundation.h"
#include "prefs/CopyPreferences.h"
#include "tests/support/MainQueueFixture.h"
#include "tests/support/TestSupport.h"

class ExtensionTest : public MainQueueTest {
 protected:
  void SetUp() override {
    MainQueueTest::SetUp();
    NSBundle::setMainBundlePath(testing_support::builtBundlePath());
    posix::UserDatabase::useEntryWithHome(home_.path());
    NSPasteboard::generalPasteboard()->clearContents();
    SimulatedDesktop::setPasteboardReachable(true);
    NSWorkspace::sharedWorkspace()->forgetOpenedURLs();
    AppleEventSystem::setAutomationDecision(0);
    AppleEventSystem::setSandboxTargets(std::nullopt);
    AppleEventSystem::registerApplication("Finder", "com.apple.finder",
                                          [this](const std::string& source) {
                                            ++finderCalls_;
                                            lastScript_ = source;
                                            return finderReply_();
                                          });
    finderSays({});
    NSWindow::setOrderFrontObserver([this](const std::shared_ptr<NSWindow>& window) {
      if (auto content = readHUDContent(*window)) {
        huds_.push_back(*content);
        urlsOpenedBeforeHUD_.push_back(NSWorkspace::sharedWorkspace()->openedURLs().size());
      }
    });
    extension_ = std::make_shared<FinderSync>();
  }

  // Runs a host call as the hosts make it: on a thread of the request's own, with its selection.
  void onHostThread(FIFinderSyncRequest request, const std::function<void()>& call) {
    ExtensionHost::request(std::move(request), call);
  }
  void action(const SEL& selector, FIFinderSyncRequest request = {}) {
    onHostThread(std::move(request),
                 [&] { EXPECT_TRUE(extension_->performSelector(selector, nullptr)); });
  }
  std::shared_ptr<NSMenu> menu(FIMenuKind kind, FIFinderSyncRequest request = {}) {
    std::shared_ptr<NSMenu> result;
    onHostThread(std::move(request), [&] { result = extension_->menuForMenuKind(kind); });
    return result;
  }

  static FIFinderSyncRequest selecting(std::vector<std::string> paths,
                                       std::optional<std::string> target = std::nullopt) {
    FIFinderSyncRequest request;
    auto urls = std::make_shared<std::vector<NSURL>>();
    for (const auto& p : paths) {
      bool folder = !p.empty() && p.back() == '/';
      urls->push_back(NSURL::fileURLWithPath(p, folder));
    }
    request.selectedItemURLs = std::move(urls);
    if (target) request.targetedURL = NSURL::fileURLWithPath(*target, true);
    return request;
  }

  // Finder answers the script with these strings.
  void finderSays(std::vector<std::string> paths) {
    finderReply_ = [paths] {
      auto list = NSAppleEventDescriptor::listDescriptor();
      for (const auto& p : paths)
        list->insertDescriptor(NSAppleEventDescriptor::descriptorWithString(p), 0);
      return AppleEventReply{list, std::nullopt};
    };
  }
  void finderReplies(std::function<AppleEventReply()> reply) { finderReply_ = std::move(reply); }

  std::optional<std::string> clipboard() const {
    return NSPasteboard::generalPasteboard()->stringForType(NSPasteboardTypeString);
  }
  // Runs the main queue until every copy, HUD and dismissal is done.
  void settle() { queue().runUntilIdle(); }

  testing_support::TempDir home_;
  testing_support::ScopedEnv language_ = testing_support::languageEnv("en_US.UTF-8");
  std::shared_ptr<FinderSync> extension_;
  int finderCalls_ = 0;
  std::string lastScript_;
  std::function<AppleEventReply()> finderReply_;
  std::vector<HUDContent> huds_;                  // every HUD shown, in order
  std::vector<std::size_t> urlsOpenedBeforeHUD_;  // URLs already opened when each appeared
};

// The program that plays Finder (and the containing application's settings writer): it loads
// the extension from its bundle as every host does (host/core), makes each request on a thread of
// its own, runs the main queue until every copy, HUD and dismissal has finished, and reports.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/HostOptions.h"
#include "host/core/ExtensionHost.h"
#include "platform/appkit/NSMenu.h"
#include "platform/appkit/NSWindow.h"
#include "platform/findersync/FIFinderSync.h"

struct HostReport {
  bool menuAsked = false;  // whether the command asked for a menu (which may be absent)
  std::shared_ptr<NSMenu> menu;
  std::vector<std::shared_ptr<NSWindow>> huds;  // every HUD panel shown, in order
  struct Toolbar {
    std::string name, toolTip;
  };
  std::optional<Toolbar> toolbar;
  struct Settings {
    std::string path;
    bool defaultCopyIsShell;
  };
  std::optional<Settings> settings;
  struct Error {
    std::string domain;
    long code;
    std::string message;
  };
  std::optional<Error> error;
  std::vector<std::string> toolbarImageFiles;
  // The plain text on the pasteboard at the end, shared with it; null when there is none.
  std::shared_ptr<const std::string> pasteboardString;
};

class Host {
 public:
  // Sets up the desktop, Finder and the system as the options say, and loads the extension from
  // the bundle at `bundlePath`. Throws std::runtime_error when the extension cannot be loaded.
  Host(HostOptions options, const std::string& bundlePath);

  // Carries out the command and runs the main queue until nothing is left. Throws UsageError.
  HostReport run();

 private:
  // The selection the options describe, as the host reports it with each request: the selected
  // URLs move out of the options into one list that every request shares.
  static FIFinderSyncRequest takeSelection(HostOptions& options);
  // The memory backend's desktop as the options describe it, and the clock they ask for.
  void simulateDesktop();
  void loadExtension(const std::string& bundlePath);
  std::shared_ptr<NSMenu> askForMenu(long kind);

  // One for each command.
  void perform(const host_command::Menu& menu, HostReport& report);
  void perform(const host_command::Choose& choose, HostReport& report);
  void perform(const host_command::Action& action, HostReport& report);
  void perform(const host_command::Toolbar& toolbar, HostReport& report);
  void perform(const host_command::ToolbarImage& toolbarImage, HostReport& report);
  void perform(const host_command::SettingsGet& settingsGet, HostReport& report);
  void perform(const host_command::SettingsSetShell& setShell, HostReport& report);

  const FIFinderSyncRequest selection_;
  const HostOptions options_;
  const std::shared_ptr<FIFinderSync>& extension() const { return extension_->extension(); }
  std::unique_ptr<ExtensionHost> extension_;
  std::shared_ptr<std::vector<std::shared_ptr<NSWindow>>> shown_;
};

// The JSON object of the report, and the report for people, written to `out`.
void writeReportJSON(const HostReport& report, std::FILE* out);
void writeReportText(const HostReport& report, std::FILE* out);

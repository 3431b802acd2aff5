// Asking Finder for its selection by script, when the host reported neither selected items nor a
// targeted folder (as in iCloud locations).
#include "extension/Clipboard.h"
#include "extension/FinderSync.h"
#include "hud/HUD.h"
#include "platform/appkit/NSWorkspace.h"
#include "platform/applescript/NSAppleScript.h"
#include "text/Localized.h"
#include "text/PathText.h"

const std::string& FinderSync::finderSelectionScriptSource() {
  // The insertion location is wrapped in a one-element list, so the repeat loop treats it just
  // like a selection.
  static const std::string source =
      "tell application \"Finder\"\n"
      "    set sel to selection as alias list\n"
      "    if sel is {} then set sel to {insertion location as alias}\n"
      "end tell\n"
      "set out to {}\n"
      "repeat with a in sel\n"
      "    set end of out to POSIX path of a\n"
      "end repeat\n"
      "return out";
  return source;
}

std::shared_ptr<NSAppleScript> FinderSync::finderSelectionScript() {
  // Compiled once; kept whether or not it compiled, and never made again.
  static const std::shared_ptr<NSAppleScript> script = [] {
    auto made = NSAppleScript::initWithSource(finderSelectionScriptSource());
    // The compile error is dropped here: askFinder() judges only by whether the object exists and
    // by what running it reports.
    if (made) made->compileAndReturnError(nullptr);
    return made;
  }();
  return script;
}

const NSURL& FinderSync::automationSettingsURL() {
  static const NSURL url = *NSURL::URLWithString(
      "x-apple.systempreferences:com.apple.preference.security?"
      "Privacy_Automation");
  return url;
}

// Runs the script synchronously, so the caller waits until Finder has answered or refused.
FinderSync::FinderAnswer FinderSync::askFinder() {
  std::shared_ptr<NSAppleScript> script = finderSelectionScript();
  if (!script) return {FinderAnswer::failed, {}};

  std::optional<NSDictionary> error;
  std::shared_ptr<NSAppleEventDescriptor> result = script->executeAndReturnError(&error);
  if (error) {
    auto number = error->find(NSAppleScriptErrorNumber);
    // An error with no number, or with one that has no integer value, compares unequal and so
    // counts as failed, not denied.
    bool denied = number != error->end() && number->second.integerValue() ==
                                                std::optional<std::int64_t>(errAEEventNotPermitted);
    return {denied ? FinderAnswer::denied : FinderAnswer::failed, {}};
  }
  if (!result) return {FinderAnswer::failed, {}};

  FinderAnswer answer{FinderAnswer::selection, {}};
  long count = result->numberOfItems();
  // Descriptor indexes start at 1: with a count of 3 the loop reads 1, 2 and 3.
  for (long i = 1; i <= count; ++i) {
    auto item = result->descriptorAtIndex(i);
    if (!item) continue;
    // Items without a string are skipped, so the answer can be a selection with fewer paths than
    // items, or with none.
    if (std::optional<std::string> path = item->stringValue()) answer.paths.push_back(*path);
  }
  return answer;
}

void FinderSync::copyFinderSelection(CopyStyle style, const std::shared_ptr<HUD>& hud) {
  FinderAnswer answer = askFinder();
  switch (answer.kind) {
    case FinderAnswer::selection: {
      // A selection that yielded no paths ends here silently, with the pasteboard untouched.
      if (answer.paths.empty()) return;
      PathList paths;
      paths.reserve(answer.paths.size());
      // The script's paths go through the same normalise step as the targeted folder's path in
      // run(), so the copied text does not depend on which source supplied it.
      for (const std::string& path : answer.paths) paths.push_back(std::string(normalise(path)));
      copyToClipboard(paths, style, hud);
      return;
    }
    case FinderAnswer::denied:
      hud->show("exclamationmark.triangle.fill", T("hud.automation.title"),
                T("hud.automation.detail"), 3.0);
      // Opened straight after the message is put up, without waiting for its 3 seconds to pass.
      NSWorkspace::sharedWorkspace()->openURL(automationSettingsURL());
      return;
    // Other failures change nothing and show nothing, since only a refusal is something the user
    // can settle in the settings.
    case FinderAnswer::failed:
      return;
  }
}

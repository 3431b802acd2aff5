// AppleScript: script objects, their compilation, and sending them as Apple events.
//
// Compiling checks the script's block structure and finds the applications it talks to
// ("tell application "Finder""). Executing sends the script, as an Apple event, to each of those
// applications through the system: the system first checks the sandbox's Apple-event exceptions
// and the user's automation consent, and refuses with -1743 where either says no. The
// application's own answer (a result descriptor or an error) comes back as it is. No script text
// is ever run by a shell or an interpreter here: the receiving application answers the event.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/PlistValue.h"

inline constexpr const char* NSAppleScriptErrorNumber = "NSAppleScriptErrorNumber";
inline constexpr const char* NSAppleScriptErrorMessage = "NSAppleScriptErrorMessage";
inline constexpr const char* NSAppleScriptErrorBriefMessage = "NSAppleScriptErrorBriefMessage";
inline constexpr const char* NSAppleScriptErrorAppName = "NSAppleScriptErrorAppName";

// Error numbers the system uses.
inline constexpr long errAEEventNotPermitted = -1743;
inline constexpr long errOSASyntaxError = -2741;
inline constexpr long procNotFound = -600;

class NSAppleEventDescriptor : public NSObject {
 public:
  static std::shared_ptr<NSAppleEventDescriptor> listDescriptor();
  static std::shared_ptr<NSAppleEventDescriptor> descriptorWithString(const std::string& text);
  static std::shared_ptr<NSAppleEventDescriptor> descriptorWithInt32(int value);

  // A list's item count; 0 for a descriptor that is not a list.
  long numberOfItems() const;
  // The list item at a 1-based index, or nothing.
  std::shared_ptr<NSAppleEventDescriptor> descriptorAtIndex(long index) const;
  // The text of a string descriptor, or nothing for any other kind.
  std::optional<std::string> stringValue() const;
  // Appends at a 1-based index (0 appends at the end).
  void insertDescriptor(std::shared_ptr<NSAppleEventDescriptor> descriptor, long index);

 private:
  enum class Kind { list, string, integer } kind_ = Kind::list;
  std::string text_;
  int integer_ = 0;
  std::vector<std::shared_ptr<NSAppleEventDescriptor>> items_;
};

class NSAppleScript : public NSObject {
 public:
  // A script object for the source; nothing when the scripting component is not available or the
  // source is not text.
  static std::shared_ptr<NSAppleScript> initWithSource(const std::string& source);

  const std::string& source() const { return source_; }
  bool isCompiled() const { return compiled_; }
  // Checks the source; on failure, fills errorInfo (when given) and returns false.
  bool compileAndReturnError(std::optional<NSDictionary>* errorInfo);
  // Compiles when needed, then sends the script to its applications. Gives the result, or
  // nothing with errorInfo filled in.
  std::shared_ptr<NSAppleEventDescriptor> executeAndReturnError(
      std::optional<NSDictionary>* errorInfo);

  explicit NSAppleScript(std::string source) : source_(std::move(source)) {}

 private:
  std::string source_;
  bool compiled_ = false;
  std::vector<std::string> applications_;
};

// --- The system's side, for the host and the tests. ---

// An application's answer to a script sent to it: a result, an error dictionary, both or neither.
struct AppleEventReply {
  std::shared_ptr<NSAppleEventDescriptor> result;
  std::optional<NSDictionary> error;
};

struct AppleEventSystem {
  // Installs an application that scripts can address by name.
  static void registerApplication(
      const std::string& name, const std::string& bundleIdentifier,
      std::function<AppleEventReply(const std::string& source)> handler);
  static void unregisterAll();
  // The sandbox's Apple-event targets for this process; unset means no sandbox restriction.
  static void setSandboxTargets(std::optional<std::set<std::string>> bundleIdentifiers);
  // The user's automation decision for this process: allow (0), deny (-1743) or another error.
  static void setAutomationDecision(long errorNumber);
  // Whether script objects can be made at all (the scripting component is installed).
  static void setScriptingAvailable(bool available);
  // What the system is set to now; calling the result puts it back (for test fixtures).
  static std::function<void()> saveState();
};

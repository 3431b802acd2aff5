/*
 * Checks a script's block structure with regular expressions, line by line, and passes the whole
 * source text to handlers registered under the application names it finds. Compiling collects
 * those names and executing walks them in order, compiling first if that has not happened.
 * Registered applications, sandbox targets and the automation decision live in one process-wide
 * state behind a mutex, which the static setters change and executing reads afresh for each
 * application. Errors travel as dictionaries through an optional out parameter, so a caller may
 * pass null and just look at the return value.
 */
#include "platform/applescript/NSAppleScript.h"

#include <unicode/ustring.h>

#include <mutex>
#include <regex>
#include <sstream>

namespace {

struct Application {
  std::string bundleIdentifier;
  std::function<AppleEventReply(const std::string&)> handler;
};

struct SystemSettings {
  std::map<std::string, Application> applications;
  std::optional<std::set<std::string>> sandboxTargets;
  long automationDecision = 0;
  bool scriptingAvailable = true;
};

// Keeps the mutex apart from the settings: a mutex cannot be copied, so saving and restoring work
// on the SystemSettings base alone.
struct SystemState : SystemSettings {
  std::mutex mutex;
};

SystemState& systemState() {
  static SystemState state;
  return state;
}

NSDictionary errorDictionary(long number, const std::string& message) {
  return {{NSAppleScriptErrorNumber, std::int64_t{number}},
          {NSAppleScriptErrorMessage, message},
          {NSAppleScriptErrorBriefMessage, message}};
}

// A measuring pass with no output buffer. ICU reports a buffer overflow for any non-empty text
// here, which is expected, so the result tests for the two errors that matter instead of for
// general success.
bool isValidUtf8(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status != U_INVALID_CHAR_FOUND && status != U_ILLEGAL_ARGUMENT_ERROR;
}

}  // namespace

// --- Descriptors ---

std::shared_ptr<NSAppleEventDescriptor> NSAppleEventDescriptor::listDescriptor() {
  return std::make_shared<NSAppleEventDescriptor>();
}

std::shared_ptr<NSAppleEventDescriptor> NSAppleEventDescriptor::descriptorWithString(
    const std::string& text) {
  auto d = std::make_shared<NSAppleEventDescriptor>();
  d->kind_ = Kind::string;
  d->text_ = text;
  return d;
}

std::shared_ptr<NSAppleEventDescriptor> NSAppleEventDescriptor::descriptorWithInt32(int value) {
  auto d = std::make_shared<NSAppleEventDescriptor>();
  d->kind_ = Kind::integer;
  d->integer_ = value;
  return d;
}

long NSAppleEventDescriptor::numberOfItems() const {
  return kind_ == Kind::list ? static_cast<long>(items_.size()) : 0;
}

// Index 1 gives items_[0]; 0, negative numbers and anything past the count give null, as does a
// descriptor that is not a list.
std::shared_ptr<NSAppleEventDescriptor> NSAppleEventDescriptor::descriptorAtIndex(
    long index) const {
  if (kind_ != Kind::list || index < 1 || index > static_cast<long>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(index - 1)];
}

std::optional<std::string> NSAppleEventDescriptor::stringValue() const {
  if (kind_ == Kind::string) return text_;
  return std::nullopt;
}

void NSAppleEventDescriptor::insertDescriptor(std::shared_ptr<NSAppleEventDescriptor> descriptor,
                                              long index) {
  if (kind_ != Kind::list) return;
  // With two items, index 2 inserts before the second, while index 3 is past the end and appends,
  // as 0 and negative numbers do.
  if (index <= 0 || index > static_cast<long>(items_.size())) {
    items_.push_back(std::move(descriptor));
  } else {
    items_.insert(items_.begin() + (index - 1), std::move(descriptor));
  }
}

// --- Scripts ---

std::shared_ptr<NSAppleScript> NSAppleScript::initWithSource(const std::string& source) {
  {
    std::lock_guard lock(systemState().mutex);
    if (!systemState().scriptingAvailable) return nullptr;
  }
  if (!isValidUtf8(source)) return nullptr;
  return std::make_shared<NSAppleScript>(source);
}

bool NSAppleScript::compileAndReturnError(std::optional<NSDictionary>* errorInfo) {
  // A script that compiled once is not checked again, and errorInfo is left as it was.
  if (compiled_) return true;
  // The structure only: every "tell" and "repeat" block is closed by its own "end".
  static const std::regex tellApplication(R"re(^\s*tell\s+application\s+"([^"]+)"\s*$)re");
  static const std::regex opensBlock(R"(^\s*(tell|repeat)\b.*$)");
  static const std::regex closesBlock(R"(^\s*end(\s+(tell|repeat))?\s*$)");
  static const std::regex startsIf(R"(^\s*if\b.*$)");
  static const std::regex oneLineIf(R"(^\s*if\b.*\bthen\b\s*\S.*$)");
  std::vector<std::string> open;
  std::vector<std::string> applications;
  std::istringstream lines(source_);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& message) {
    if (errorInfo) {
      *errorInfo = errorDictionary(
          errOSASyntaxError, "Syntax error on line " + std::to_string(number) + ": " + message);
    }
    return false;
  };
  // The order of the tests matters: a tell line naming an application also matches opensBlock, so
  // it must be tried first or its name would be lost.
  while (std::getline(lines, line)) {
    ++number;
    std::smatch match;
    if (std::regex_match(line, match, tellApplication)) {
      applications.push_back(match[1]);
      open.push_back("tell");
    } else if (std::regex_match(line, match, closesBlock)) {
      if (open.empty()) return fail("unexpected \"end\"");
      // A bare "end" closes whichever block is innermost. "end repeat" while the innermost open
      // block is a "tell" fails.
      if (match[2].matched && match[2] != open.back())
        return fail("expected \"end " + open.back() + "\"");
      open.pop_back();
    } else if (std::regex_match(line, match, opensBlock)) {
      open.push_back(match[1]);
    } else if (std::regex_match(line, startsIf) && !std::regex_match(line, oneLineIf)) {
      return fail("only one-line \"if\" statements are understood");
    }
  }
  // By now the line number is that of the last line read, so an unclosed block is reported there
  // and not where it was opened.
  if (!open.empty()) return fail("expected \"end " + open.back() + "\" but found end of script");
  // The names are stored only on success, so a failed compile leaves the object as it was.
  // Duplicates stay: an application named in two tell lines is sent the script twice.
  applications_ = std::move(applications);
  compiled_ = true;
  return true;
}

// A script that names no application skips the loop and returns null with no error set, so null
// alone does not mean failure.
std::shared_ptr<NSAppleEventDescriptor> NSAppleScript::executeAndReturnError(
    std::optional<NSDictionary>* errorInfo) {
  if (errorInfo) errorInfo->reset();
  if (!compileAndReturnError(errorInfo)) return nullptr;
  AppleEventReply reply;
  for (const std::string& name : applications_) {
    Application application;
    long decision;
    bool allowedBySandbox;
    {
      // The application is copied out and the lock dropped before its handler runs. A handler may
      // therefore call the AppleEventSystem functions, which take the same non-recursive mutex,
      // without deadlocking.
      SystemState& state = systemState();
      std::lock_guard lock(state.mutex);
      auto it = state.applications.find(name);
      // This comes before the permission checks, so an unregistered name gives -600 even when
      // automation is denied.
      if (it == state.applications.end()) {
        if (errorInfo)
          *errorInfo = errorDictionary(procNotFound,
                                       name + " got an error: Application isn\u2019t running.");
        return nullptr;
      }
      application = it->second;
      decision = state.automationDecision;
      // An unset target list allows all applications, whereas a list that is set but empty refuses
      // them all.
      allowedBySandbox =
          !state.sandboxTargets || state.sandboxTargets->count(application.bundleIdentifier) > 0;
    }
    if (!allowedBySandbox || decision == errAEEventNotPermitted) {
      if (errorInfo) {
        *errorInfo = errorDictionary(errAEEventNotPermitted,
                                     "Not authorized to send Apple events to " + name + ".");
        (**errorInfo)[NSAppleScriptErrorAppName] = name;
      }
      return nullptr;
    }
    // Any other non-zero decision is passed on under its own number, without the application name
    // entry that a refusal carries.
    if (decision != 0) {
      if (errorInfo) *errorInfo = errorDictionary(decision, name + " got an error.");
      return nullptr;
    }
    reply = application.handler(source_);
    // The first error stops the sending, and later applications never see the script. Without an
    // error, each reply replaces the one before, so the last application's result is returned.
    if (reply.error) break;
  }
  // A reply may hold both an error and a result; the caller then gets both.
  if (reply.error && errorInfo) *errorInfo = reply.error;
  return reply.result;
}

// --- The system ---

void AppleEventSystem::registerApplication(
    const std::string& name, const std::string& bundleIdentifier,
    std::function<AppleEventReply(const std::string& source)> handler) {
  std::lock_guard lock(systemState().mutex);
  // Registering a name again replaces its earlier bundle identifier and handler.
  systemState().applications[name] = Application{bundleIdentifier, std::move(handler)};
}

void AppleEventSystem::unregisterAll() {
  std::lock_guard lock(systemState().mutex);
  systemState().applications.clear();
}

void AppleEventSystem::setSandboxTargets(std::optional<std::set<std::string>> bundleIdentifiers) {
  std::lock_guard lock(systemState().mutex);
  systemState().sandboxTargets = std::move(bundleIdentifiers);
}

void AppleEventSystem::setAutomationDecision(long errorNumber) {
  std::lock_guard lock(systemState().mutex);
  systemState().automationDecision = errorNumber;
}

void AppleEventSystem::setScriptingAvailable(bool available) {
  std::lock_guard lock(systemState().mutex);
  systemState().scriptingAvailable = available;
}

std::function<void()> AppleEventSystem::saveState() {
  std::lock_guard lock(systemState().mutex);
  // Copies just the settings part, handlers included. The returned function owns that copy, so it
  // can be called later and more than once.
  SystemSettings saved = systemState();
  return [saved] {
    std::lock_guard lock(systemState().mutex);
    static_cast<SystemSettings&>(systemState()) = saved;
  };
}

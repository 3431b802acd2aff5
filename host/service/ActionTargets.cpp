/*
 * Numbers each action, chooses the sink its results go to, and passes both on as one target.
 * withAction gives a caller that applies its own results a signal sink at once; otherwise it finds
 * or creates the helper for the display and continues when that helper answers. A refused or
 * failed start still reaches `proceed`, with `failure` set and no sink, and failed() can then turn
 * that target into a message for the caller. whenPlaced and flush use the same helpers, which are
 * kept by display name.
 */
#include "host/service/ActionTargets.h"

#include <algorithm>
#include <cstdlib>

#include "host/protocol/Names.h"
#include "host/service/CallerResults.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"

namespace {

// The bundle's text for `key` in `languages` (the process's when none), filled with `argument`;
// `fallback` when the bundle has none (the extension not loaded yet).
std::string localized(const std::optional<std::vector<std::string>>& languages, const char* key,
                      const std::string& argument, const char* fallback) {
  // Set just around the lookup and cleared afterwards, so that this caller's languages do not stay
  // in force for the thread's next lookup.
  NSBundle::setThreadPreferredLanguages(languages);
  std::string format =
      NSBundle::mainBundle()->localizedStringForKey(key, std::nullopt, std::string("Host"));
  NSBundle::setThreadPreferredLanguages(std::nullopt);
  // A key without a text comes back as the key itself, so equality means that nothing was found.
  if (format == key) format = fallback;
  const FormatArgument arguments[] = {argument};
  return NSString::localizedStringWithFormat(format, arguments);
}

}  // namespace

void ActionTargets::withAction(const std::string& caller,
                               const trovik_protocol::RequestContext& context,
                               std::function<void(ActionTarget)> proceed) {
  ActionTarget target;
  // Taken before anything can fail, so a refused action also has an id to report.
  target.id = nextActionId_++;
  target.caller = caller;
  target.languages = context.languages;
  if (context.resultsToCaller()) {
    target.sink = caller_results::signalSink(connection_, caller, target.id);
    proceed(std::move(target));
    return;
  }
  // A reference into the target, so the chosen name is there for failed() to quote. It must not be
  // used once the target is moved from.
  std::string& display = target.display;
  if (context.x11Display) {
    display = *context.x11Display;
  } else if (const char* own = std::getenv("DISPLAY")) {
    display = own;
  }
  auto found = desktops_.find(display);
  if (found == desktops_.end()) {
    if (desktops_.size() >= kMaxDisplays) {
      // Room for a new display: those whose helper neither serves nor is awaited go.
      std::erase_if(desktops_, [](const auto& kept) { return !kept.second->inUse(); });
    }
    // Tested again after idle helpers went: with 16 kept and 3 idle, 13 remain and the new one
    // fits; with all 16 in use, the action is refused and no running helper is disturbed.
    if (desktops_.size() >= kMaxDisplays) {
      target.failure = trovik_protocol::kHelperFailed;
      target.why = "too many displays at once";
      proceed(std::move(target));
      return;
    }
    // The authority file counts only when the helper is created; later actions on the same display
    // reuse the helper as it is.
    found = desktops_
                .emplace(display, std::make_shared<DesktopHelper>(program_, display,
                                                                  context.xauthority.value_or("")))
                .first;
  }
  std::shared_ptr<DesktopHelper> desktop = found->second;
  // The captured pointer keeps the helper alive even if its map entry is erased during the wait.
  // The target and `proceed` are moved out when this runs, so it can serve one call only.
  desktop->whenReady([target = std::move(target), desktop, proceed = std::move(proceed)](
                         const char* failure, const std::string& why) mutable {
    if (failure) {
      target.failure = failure;
      target.why = "no desktop: " + why;
    } else {
      // Set on success only, so whenPlaced falls back to the given place for a target whose helper
      // failed.
      target.desktop = desktop;
      target.sink = desktop->sink(target.id);
    }
    proceed(std::move(target));
  });
}

void ActionTargets::whenPlaced(const ActionTarget& target, const remote_backend::CallerPlace& given,
                               std::function<void(remote_backend::CallerPlace)> job) {
  // The pointer as it is now, as the desktop's own backend would read it.
  if (target.desktop) {
    target.desktop->whenPlaced(std::move(job));
  } else {
    job(given);
  }
}

void ActionTargets::flush(int timeoutMs) {
  // One deadline in microseconds shared by all helpers: of 1000 ms, if the first takes 300, the
  // second gets at most 700. Once it has passed, the rest are still called, with 0.
  const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  for (auto& [display, desktop] : desktops_) {
    const gint64 left = (deadline - g_get_monotonic_time()) / 1000;
    desktop->flush(int(std::max<gint64>(left, 0)));
  }
}

void ActionTargets::failed(const ActionTarget& target, const char* reason) {
  // An empty name would be sent as a null destination, so it stops here.
  if (!connection_ || target.caller.empty()) return;
  // A null reason becomes the general one. As a std::string, it is compared by its text and not by
  // its address.
  const std::string kind(reason ? reason : trovik_protocol::kFailed);
  std::string message;
  if (kind == trovik_protocol::kNoDisplay && target.display.empty()) {
    message = localized(target.languages, "failure.noDisplay", "",
                        "Trovik could not copy: there is no display to copy to.");
  } else if (kind == trovik_protocol::kNoDisplay) {
    message = localized(target.languages, "failure.display", target.display,
                        "Trovik could not copy: the display %@ cannot be opened.");
  } else if (kind == trovik_protocol::kHelperFailed) {
    message = localized(target.languages, "failure.helper", "",
                        "Trovik could not copy: its desktop helper did not start.");
  } else {
    // Any other reason gets this general text, while the reason itself is still sent unchanged.
    message = localized(target.languages, "failure.action", "", "Trovik could not copy.");
  }
  caller_results::sendFailure(connection_, target.caller, target.id, kind.c_str(), message);
}

#include "host/service/ActionTargets.h"

#include "host/service/CallerResults.h"
#include "host/service/RequestError.h"

ActionTarget ActionTargets::newAction(bool toCaller, const std::string& caller) {
  ActionTarget target;
  target.caller = caller;
  if (toCaller) {
    target.id = nextActionId_++;
    target.sink = caller_results::signalSink(connection_, caller, target.id);
    return target;
  }
  std::string why;
  if (!desktop_.ready(why)) throw RequestError(RequestError::Unavailable, "no desktop: " + why);
  target.id = nextActionId_++;
  target.sink = desktop_.sink(target.id);
  target.desktop = true;
  return target;
}

remote_backend::CallerPlace ActionTargets::placeFor(const ActionTarget& target,
                                                    const remote_backend::CallerPlace& given) {
  // The pointer as it is now, as the desktop's own backend would read it.
  return target.desktop ? desktop_.place() : given;
}

void ActionTargets::failed(const ActionTarget& target, const char* reason,
                           const std::string& message) {
  if (connection_ && !target.caller.empty()) {
    caller_results::sendFailure(connection_, target.caller, target.id, reason, message);
  }
}

/*
 * Sets a request's preferred languages for as long as the object lives, on the constructing thread
 * and, through queued blocks, on the main queue's.
 */
#include "host/service/RequestLanguages.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NSBundle.h"

RequestLanguages::RequestLanguages(const std::optional<std::vector<std::string>>& languages) {
  if (!languages) return;
  set_ = true;
  NSBundle::setThreadPreferredLanguages(languages);
  // Before anything the request queues there.
  DispatchQueue::main().async([languages] { NSBundle::setThreadPreferredLanguages(languages); });
}

RequestLanguages::~RequestLanguages() {
  // Without languages nothing was set, so nothing is cleared.
  if (!set_) return;
  NSBundle::setThreadPreferredLanguages(std::nullopt);
  // After everything the request queued there.
  DispatchQueue::main().async([] { NSBundle::setThreadPreferredLanguages(std::nullopt); });
}

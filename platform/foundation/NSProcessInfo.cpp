/*
 * Counts the usable processor cores from the affinity mask, with a fallback when that call fails.
 */
#include "platform/foundation/NSProcessInfo.h"

#include <sched.h>

#include <algorithm>
#include <thread>

NSProcessInfo& NSProcessInfo::processInfo() {
  static NSProcessInfo info;
  return info;
}

std::size_t NSProcessInfo::activeProcessorCount() const {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
  }
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

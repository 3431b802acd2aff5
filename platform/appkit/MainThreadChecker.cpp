/*
 * Compares the calling thread with the main one and aborts on a mismatch; without
 * TROVIK_DEBUG_CHECKS the function body is empty.
 */
#include "platform/appkit/MainThreadChecker.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/MainThread.h"

void NSRequireMainThread([[maybe_unused]] const char* api) {
#ifdef TROVIK_DEBUG_CHECKS
  if (!isMainThread()) {
    std::fprintf(stderr, "Main Thread Checker: UI API called on a background thread: %s\n", api);
    std::abort();
  }
#endif
}

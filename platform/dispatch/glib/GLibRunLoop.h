// The main queue on the GLib main context of the main thread: a source in the default context runs
// the queue's blocks, one per dispatch, as they fall due, so they interleave with the desktop's
// own events whoever runs the context (the queue itself, or a file manager's main loop).
#pragma once

#include <memory>

#include "platform/dispatch/Dispatch.h"

// Attaches the queue's source to the default main context (once) and makes the context the
// queue's run loop. Main thread only.
std::shared_ptr<DispatchRunLoop> attachMainQueueToGLib();

// Results that go back to the caller: where the caller said it applies an action's results itself
// (on Wayland, through the file manager's own window), the remote backend's sink turns them into
// the interface's result signals, sent to that caller alone. Also how the service reads a caller's
// place from its context.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/protocol/Context.h"
#include "platform/appkit/backend/remote/RemoteBackend.h"

namespace caller_results {

// The caller's place from its decoded context: its coordinates (the window's where "display" is
// "wayland"), window, monitor, work area, pointer, scale, keys and the desktop's appearance.
remote_backend::CallerPlace placeOf(const trovik_protocol::RequestContext& context);

// A sink that sends action `actionId`'s results to the bus name `caller` on `connection` (on a
// peer-to-peer connection, with no names, `caller` is empty): the text as ClipboardText with a
// sealed memfd, the panel as PanelText, PanelShow, PanelAlpha and PanelClose.
std::shared_ptr<remote_backend::ResultSink> signalSink(GDBusConnection* connection,
                                                       std::string caller, std::uint64_t actionId);

// Tells `caller` (empty: the peer) that action `actionId` failed, as ActionFailed; logs when it
// cannot be told.
void sendFailure(GDBusConnection* connection, const std::string& caller, std::uint64_t actionId,
                 const char* reason, const std::string& message);

}  // namespace caller_results

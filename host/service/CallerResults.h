// Results that go back to the caller: where the caller said it applies an action's results itself
// (on Wayland, through the file manager's own window), the remote backend's sink turns them into
// the interface's signals, sent to that caller alone.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/appkit/backend/remote/RemoteBackend.h"

namespace caller_results {

inline constexpr const char* kObjectPath = "/org/trovik/Extension";
inline constexpr const char* kInterface = "org.trovik.Extension1";
// The largest copy a receiver of ClipboardText takes: a bound against a bad length, far above
// any selection's text.
inline constexpr std::uint64_t kMaxText = std::uint64_t(1) << 32;

// Whether the context ("a{sv}") asks for the results to go to the caller ("results": "caller").
bool wanted(GVariant* context);

// The caller's place from the context: its coordinates (the window's where "display" is
// "wayland"), window, monitor, work area, pointer, scale, keys and appearance ("appearance":
// (text scale, dark, high contrast, reduce motion), which trovik-desktop gives). Values of another
// type, not finite, or out of range (a scale outside 0 to 8, a text scale outside 0.5 to 4, a
// negative size) count as absent.
remote_backend::CallerPlace placeOf(GVariant* context);

// A sink that sends action `actionId`'s results to the bus name `caller` on `connection` (on a
// peer-to-peer connection, with no names, `caller` is empty): the text as ClipboardText with a
// sealed memfd, the panel as PanelText, PanelShow, PanelAlpha and PanelClose.
std::shared_ptr<remote_backend::ResultSink> signalSink(GDBusConnection* connection,
                                                       std::string caller, std::uint64_t actionId);

// A sealed memfd (no write, grow or shrink; the seals sealed) holding the bytes, or -1 with
// errno set.
int sealedMemfd(const char* name, const std::string& bytes);

}  // namespace caller_results

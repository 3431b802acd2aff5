// An action's results as the service sends them to whoever applies them (a file manager that
// asked for "results": "caller", or the service's desktop helper): the copy's text, the panel's
// window operations and what assistive technology is told of it, and a failure to tell the user.
// One encoding for the sender, one decoding for every receiver.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "host/protocol/Context.h"

namespace trovik_protocol {

// Put this text on the clipboard, now.
struct ClipboardText {
  std::uint64_t action = 0;
  std::shared_ptr<const std::string> text;
};
// Put the same text on the primary selection too (the user's option), now: sent right after its
// ClipboardText.
struct PrimaryText {
  std::uint64_t action = 0;
  std::shared_ptr<const std::string> text;
};
// Show (or replace) a panel: PNG pixels at `scale`, its frame in the caller's points (y down).
struct PanelShow {
  std::uint64_t panel = 0;
  std::shared_ptr<GBytes> png;
  Rect frame;
  double scale = 1;
  double alpha = 1;
};
// What assistive technology is told of a panel, before its PanelShow: its role (Names.h's
// kRoleNotification, announced as it shows, or kRoleWindow), its name and its description.
struct PanelText {
  std::uint64_t panel = 0;
  std::string role;
  std::string name;
  std::string description;
};
struct PanelAlpha {
  std::uint64_t panel = 0;
  double alpha = 1;
};
struct PanelClose {
  std::uint64_t panel = 0;
};
// The action could not be done: `reason` is one of Names.h's, `message` for the user.
struct ActionFailed {
  std::uint64_t action = 0;
  std::string reason;
  std::string message;
};
using Result = std::variant<ClipboardText, PrimaryText, PanelText, PanelShow, PanelAlpha,
                            PanelClose, ActionFailed>;

inline constexpr std::size_t kMaxFailureMessage = 1024;
inline constexpr std::size_t kMaxFailureReason = 64;

enum class Decoded {
  kNotResult,  // not one of the interface's result signals: someone else's message
  kBad,        // one of them, but not of its type, or its copy is not a sealed text
  kResult,
};
// Reads a signal message. The copy's memfd is read here (call it off the main thread).
Decoded decodeResult(GDBusMessage* message, Result& result, std::string& problem);

// Sends one result as its signal to `destination` (null on a peer-to-peer connection). False with
// `error` set when it cannot be sent.
bool sendResult(GDBusConnection* connection, const char* destination, const Result& result,
                GError** error);

}  // namespace trovik_protocol

// The names both ends of the wire agree on: where the extension service is (read from the
// interface's XML by the generated helpers), the revision it serves and the errors it answers.
#pragma once

#include <cstdint>

#include "protocol/ExtensionWire.h"

namespace trovik_protocol {

inline constexpr const char* kBusName = wire::kBusName;
inline constexpr const char* kObjectPath = wire::kObjectPath;
inline constexpr const char* kInterface = wire::kInterface;

// The interface's Revision property (see the XML): 3 adds the caller's session, the desktop's
// appearance, PanelText, PrimaryText and ActionFailed.
inline constexpr std::uint32_t kRevision = 3;

// The interface's errors: each a name under kErrorPrefix.
inline constexpr const char* kErrorPrefix = "org.trovik.Extension1.Error.";
inline constexpr const char* kInvalidArgument = "org.trovik.Extension1.Error.InvalidArgument";
inline constexpr const char* kUnknownMenu = "org.trovik.Extension1.Error.UnknownMenu";
inline constexpr const char* kUnavailable = "org.trovik.Extension1.Error.Unavailable";

// PanelText's roles.
inline constexpr const char* kRoleNotification = "notification";
inline constexpr const char* kRoleWindow = "window";

// ActionFailed's reasons.
inline constexpr const char* kNoDisplay = "no-display";
inline constexpr const char* kHelperFailed = "helper-failed";
inline constexpr const char* kFailed = "failed";

}  // namespace trovik_protocol

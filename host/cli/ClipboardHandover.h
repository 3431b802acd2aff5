// At the end of a run on the desktop: the CLIPBOARD's text passes to trovik-clipboard-keeper, a
// process of its own that outlives the host and serves it until another client takes it.
#pragma once

#include <string>
#include <string_view>

// Starts the keeper (in a session of its own, its output going nowhere once it owns the
// CLIPBOARD), gives it the text and waits until it owns the CLIPBOARD. False with the reason when
// that fails; the caller then still owns it until it exits.
bool handOverClipboard(const std::string& keeperProgram, std::string_view text, std::string& why);

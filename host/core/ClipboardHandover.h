// When a program that owns the CLIPBOARD is about to leave: its text passes to
// trovik-clipboard-keeper, a process of its own that outlives it and serves the text until another
// client takes the CLIPBOARD.
#pragma once

#include <string>
#include <string_view>

// Starts the keeper (in a session of its own, its output going nowhere once it owns the
// CLIPBOARD), gives it the text and waits until it owns the CLIPBOARD. False with the reason when
// that fails; the caller then still owns it until it exits.
bool handOverClipboard(const std::string& keeperProgram, std::string_view text, std::string& why);
